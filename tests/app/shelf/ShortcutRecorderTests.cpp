// The shortcut recorder offscreen: what a sequence of keys makes of the recording, and the
// control that swallows every key while it records.
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "app/shelf/ShortcutRecorder.hpp"
#include "ui/design/KeyCaps.hpp"
#include "ui/design/controls/VeText.hpp"

namespace velto {
namespace {

constexpr std::uint32_t ctrl = ShelfShortcut::control;
constexpr std::uint32_t alt = ShelfShortcut::option;
constexpr std::uint32_t shift = ShelfShortcut::shift;
constexpr std::uint32_t super = ShelfShortcut::command;
// A flag outside the four above. Held together with Ctrl it still counts as one key, as the caps
// lock row below expects.
constexpr std::uint32_t capsLock = 0x10000;

// One step: a set of held modifiers, a letter, or Escape.
struct KeyStep {
  enum class Kind { held, letter, escape } kind;
  // Read for held steps only; letter and escape leave it at 0.
  std::uint32_t flags = 0;
};
// The flags are the whole set held after a change, not the key that changed: held(ctrl | alt)
// followed by held(alt) means Ctrl was let go, and held(0) means nothing is held any more.
KeyStep held(std::uint32_t flags) { return {KeyStep::Kind::held, flags}; }
const KeyStep letter{KeyStep::Kind::letter};
const KeyStep escape{KeyStep::Kind::escape};

TEST(ShortcutRecording, SequencesOfKeysGiveTheirShortcutOrMessage) {
  struct Case {
    const char* name;
    std::vector<KeyStep> steps;
    // The shortcut that modifiers() returned on the way, or nothing if no step returned one.
    std::optional<std::uint32_t> assigned;
    bool recording;
    std::optional<QString> message;
  };
  // What counts is the largest set reached, not the last one held. In the first row the sets have
  // 1, 2, 1 and 0 keys, so the two keys are assigned; in the third they grow to three, which gives
  // a message and no shortcut, and the recording goes on for another try.
  const Case cases[] = {
      {"two keys assign", {held(ctrl), held(ctrl | alt), held(alt), held(0)}, ctrl | alt, false, std::nullopt},
      {"the first two-key set wins over a later one of the same size",
       {held(ctrl), held(ctrl | alt), held(ctrl), held(ctrl | shift), held(0)}, ctrl | alt, false, std::nullopt},
      {"a larger set replaces the peak", {held(ctrl), held(ctrl | alt), held(ctrl | alt | shift), held(0)}, std::nullopt,
       true, ShortcutRecording::tooManyMessage()},
      {"one key", {held(shift), held(0)}, std::nullopt, true, ShortcutRecording::oneKeyMessage()},
      {"one key, then two", {held(shift), held(0), held(ctrl | super), held(0)}, ctrl | super, false, std::nullopt},
      {"caps lock is no key", {held(capsLock | ctrl), held(capsLock)}, std::nullopt, true, ShortcutRecording::oneKeyMessage()},
      {"a letter", {letter}, std::nullopt, true, ShortcutRecording::letterMessage()},
      {"escape cancels", {held(ctrl), escape}, std::nullopt, false, std::nullopt},
      {"escape keeps the letter's message", {letter, escape}, std::nullopt, false, ShortcutRecording::letterMessage()},
      {"nothing yet", {}, std::nullopt, true, ShortcutRecording::instruction()},
  };
  for (const Case& c : cases) {
    ShortcutRecording recording;
    recording.start();
    std::optional<std::uint32_t> assigned;
    for (const KeyStep& step : c.steps) {
      if (step.kind == KeyStep::Kind::held) {
        // A step that returns nothing leaves an earlier choice in place, so the result does not
        // depend on which step made it.
        if (auto chosen = recording.modifiers(step.flags)) assigned = chosen;
      } else {
        // True stands for Escape, which ends the recording; false stands for a letter, which
        // changes the message and lets the recording go on.
        recording.key(step.kind == KeyStep::Kind::escape);
      }
    }
    EXPECT_EQ(assigned, c.assigned) << c.name;
    EXPECT_EQ(recording.recording(), c.recording) << c.name;
    EXPECT_EQ(recording.message(), c.message) << c.name;
  }
}

TEST(ShortcutRecording, OnlyAStrictlyLargerSetReplacesThePeak) {
  ShortcutRecording recording;
  recording.start();
  recording.modifiers(ctrl | alt);
  // Two keys again, so the peak stays at Ctrl and Alt while live() follows what is held now.
  recording.modifiers(alt | shift);
  EXPECT_EQ(recording.peak(), ctrl | alt);
  EXPECT_EQ(recording.live(), alt | shift);
  // Three keys beat two. The peak is replaced as a whole and not merged, so Ctrl is no longer in
  // it.
  recording.modifiers(alt | shift | super);
  EXPECT_EQ(recording.peak(), alt | shift | super);
}

// The recorder over plain values, with the held keys set by the test.
struct RecorderFixture {
  // Takes the place of the stored setting. The recorder reaches it only through the callbacks
  // below, so a test that changes it directly has to call refresh() afterwards.
  std::optional<ShelfShortcut> shortcut = ShelfShortcut::standard();
  bool shelfRecording = false;
  std::uint32_t heldNow = 0;
  // Owns the field and the recorder as their parent. It is destroyed before the values above,
  // which the recorder's callbacks still refer to.
  QWidget window;
  QLineEdit* field = new QLineEdit(&window);
  ShortcutRecorder* recorder;
  int shortcutFired = 0;

  RecorderFixture() {
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(field);
    recorder = new ShortcutRecorder({[this] { return shortcut; },
                                     [this](ShelfShortcut chosen) {
                                       shortcut = chosen;
                                       // Nothing announces a change of a plain value, so the
                                       // recorder is told to read it again.
                                       recorder->refresh();
                                     },
                                     [this](bool on) { shelfRecording = on; }, [this] { return heldNow; }},
                                    &window);
    layout->addWidget(recorder);
    // This local hides the member of the same name. By default a QShortcut works for the whole
    // window, so it would fire while the field has the focus.
    auto* shortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+K")), &window);
    QObject::connect(shortcut, &QShortcut::activated, [this] { ++shortcutFired; });
    window.show();
    field->setFocus();
  }

  void modifier(Qt::Key key, std::uint32_t after, bool press) {
    // Set before the event is sent, so the callback already answers with the state after the
    // change when the event is handled. The event itself carries no modifiers.
    heldNow = after;
    QTest::sendKeyEvent(press ? QTest::KeyAction::Press : QTest::KeyAction::Release, field, key, QString(), Qt::NoModifier);
  }
};

TEST(ShortcutRecorder, TwoHeldKeysBecomeTheShortcutAndNoKeyReachesTheField) {
  RecorderFixture f;
  EXPECT_EQ(f.recorder->accessibleLabel(f.shortcut), QStringLiteral("Shortcut: Ctrl and Alt. Click to change."));
  EXPECT_EQ(f.recorder->button()->accessibleName(), QStringLiteral("Shortcut: Ctrl and Alt. Click to change."));
  EXPECT_EQ(f.recorder->symbol(), QStringLiteral("keyboard"));

  QTest::mouseClick(f.recorder->button(), Qt::LeftButton);
  ASSERT_TRUE(f.recorder->recording());
  EXPECT_TRUE(f.shelfRecording);
  EXPECT_EQ(f.recorder->symbol(), QStringLiteral("record.circle"));
  EXPECT_EQ(f.recorder->prompt()->text(), QStringLiteral("Hold two keys…"));
  EXPECT_EQ(f.recorder->messageText()->text(), ShortcutRecording::instruction());

  // The click may have moved the focus. With it back on the field, the keys below would type there
  // if the recorder let them through.
  f.field->setFocus();
  QTest::keyClick(f.field, Qt::Key_A);
  EXPECT_EQ(f.recorder->messageText()->text(), ShortcutRecording::letterMessage());
  // QTest presses and lets go of Ctrl around the K: one key, held alone.
  QTest::keyClick(f.field, Qt::Key_K, Qt::ControlModifier);
  // Covers both clicks above: neither the A nor the K was typed, and Ctrl+K did not fire.
  EXPECT_EQ(f.field->text(), QString());
  EXPECT_EQ(f.shortcutFired, 0);
  EXPECT_EQ(f.recorder->messageText()->text(), ShortcutRecording::oneKeyMessage());
  EXPECT_TRUE(f.recorder->recording());

  // Shift, Shift and Super, Super, nothing: the held sets have 1, 2, 1 and 0 keys, and the set of
  // two becomes the shortcut although its keys are let go one at a time.
  f.modifier(Qt::Key_Shift, shift, true);
  EXPECT_EQ(f.recorder->caps()->capTexts(), QStringList{QStringLiteral("Shift")});
  f.modifier(Qt::Key_Meta, shift | super, true);
  f.modifier(Qt::Key_Shift, super, false);
  f.modifier(Qt::Key_Meta, 0, false);
  EXPECT_FALSE(f.recorder->recording());
  EXPECT_FALSE(f.shelfRecording);
  EXPECT_EQ(f.shortcut, ShelfShortcut{shift | super});
  // Asks whether the text itself is hidden within the recorder, whatever the state of the window.
  EXPECT_FALSE(f.recorder->messageText()->isVisibleTo(f.recorder));
  EXPECT_EQ(f.recorder->caps()->capTexts(), (QStringList{QStringLiteral("Shift"), QStringLiteral("Super")}));

  // Not recording: keys type again.
  QTest::keyClick(f.field, Qt::Key_B);
  EXPECT_EQ(f.field->text(), QStringLiteral("b"));
}

TEST(ShortcutRecorder, LeavingTheScreenEndsTheRecordingAndTheFilter) {
  RecorderFixture f;
  f.shortcut.reset();
  f.recorder->refresh();
  EXPECT_EQ(f.recorder->prompt()->text(), QStringLiteral("Click to set a shortcut"));
  EXPECT_EQ(f.recorder->button()->accessibleName(), QStringLiteral("Set a shortcut"));
  QTest::mouseClick(f.recorder->button(), Qt::LeftButton);
  ASSERT_TRUE(f.recorder->recording());
  // No key has been pressed, so hiding alone has to end the recording and report it through the
  // callback.
  f.recorder->hide();
  EXPECT_FALSE(f.recorder->recording());
  EXPECT_FALSE(f.shelfRecording);
  f.field->setFocus();
  // The field would stay empty if the hidden recorder still took the keys.
  QTest::keyClick(f.field, Qt::Key_C);
  EXPECT_EQ(f.field->text(), QStringLiteral("c"));
  EXPECT_FALSE(f.shortcut.has_value());
}

}  // namespace
}  // namespace velto
