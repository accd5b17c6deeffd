/*
 * Edits the device name in place and builds the rest of the group around it. An edit goes from the
 * field through the length cap to the core, while a subscription brings the stored name back into
 * the field, whoever changed it. The footer is put together once, in the constructor, from the
 * application's version and the core's identity.
 */
#include "ui/settings/GeneralSettingsGroup.hpp"

#include <QCoreApplication>

#include "core/VeltoCore.hpp"
#include "kit/DeviceName.hpp"
#include "ui/design/controls/VeLinkRow.hpp"
#include "ui/design/controls/VeRow.hpp"
#include "ui/design/controls/VeTextField.hpp"

namespace velto {

GeneralSettingsGroup::GeneralSettingsGroup(VeltoCore& core, std::function<void()> onShowWelcome, QWidget* extra,
                                           QWidget* parent)
    : VeGroup(QStringLiteral("General"), std::nullopt, {}, footerText(version(), core.identity().id), false, 12, 0,
              parent),
      core_(core) {
  name_ = new VeTextField(QStringLiteral("Name"), ColorToken::veMuted);
  name_->showText(QString::fromStdString(core.settings().get().name));
  addRow(new VeRow(QStringLiteral("Name"), ColorToken::veInk, true, name_));
  connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) {
    // Starts from a copy of the current settings, so replacing the name leaves the receiving
    // policies as they are.
    ReceiveSettings settings = core_.settings().get();
    settings.name = DeviceName::capped(text.toStdString());
    // A name past the limit (a long paste) stops at it in the field too.
    name_->showText(QString::fromStdString(settings.name));
    core_.setSettings(std::move(settings));
  });
  settings_ = core.settings().subscribe(
      [this](const ReceiveSettings& settings) { name_->showText(QString::fromStdString(settings.name)); });
  if (extra) addRow(extra);
  showWelcome_ = new VeLinkRow(QStringLiteral("Show welcome"), std::nullopt, ColorToken::veInk, false, true);
  // Without a callback the row is still shown, and a click on it does nothing.
  connect(showWelcome_, &QAbstractButton::clicked, this, [action = std::move(onShowWelcome)] {
    if (action) action();
  });
  addRow(showWelcome_);
}

QString GeneralSettingsGroup::version() { return QCoreApplication::applicationVersion(); }

QString GeneralSettingsGroup::fingerprint(const std::string& id) {
  QStringList groups;
  // Stops at the end of a short id: "ab12cd" gives "AB12 CD", and an empty id gives an empty
  // string.
  for (std::size_t offset = 0; offset < 16 && offset < id.size(); offset += 4)
    groups.append(QString::fromStdString(id.substr(offset, 4)).toUpper());
  return groups.join(QLatin1Char(' '));
}

QString GeneralSettingsGroup::footerText(const QString& version, const std::string& id) {
  return QStringLiteral("Velto ") + version + QStringLiteral(" · ID ") + fingerprint(id);
}

}  // namespace velto
