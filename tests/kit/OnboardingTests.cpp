/*
 * Checks the step walk, its storage in the defaults and the permission checklist. The flow tests
 * drive OnboardingFlow by hand with next(), back() and skip(). The store tests write a completed
 * version and a resume step to the standard defaults, then have a new OnboardingStore turn them
 * into a flow. The checklist test takes one list through a sequence of taps, skips and probe
 * results, so its expectations depend on the calls before them.
 */
#include "kit/Onboarding.hpp"

#include <gtest/gtest.h>

#include "TempFolder.hpp"

namespace velto {
namespace {

using Steps = std::vector<OnboardingStep>;
using enum OnboardingStep;

const Steps allSteps(OnboardingSteps::allCases.begin(), OnboardingSteps::allCases.end());

class OnboardingStoreTest : public testing::IsolatedHome {
 protected:
  // A new store on each call, so a value written through one must be read back from the defaults
  // and not from an object's memory.
  OnboardingStore store() { return OnboardingStore(UserDefaults::standard(), allSteps); }
};

TEST(OnboardingFlow, VersionsAndGroupings) {
  // An empty list still has version 2. The full list has 3 while the shared steps alone have 2, so
  // the version depends on which steps are passed.
  EXPECT_EQ(OnboardingFlow::version(Steps{}), 2);
  EXPECT_EQ(OnboardingFlow::version(OnboardingSteps::allCases), 3);
  EXPECT_EQ(OnboardingFlow::version(OnboardingSteps::shared), 2);
  EXPECT_EQ(OnboardingSteps::shared.size() + OnboardingSteps::macOnly.size(), OnboardingSteps::allCases.size());
  for (const auto step : allSteps) EXPECT_EQ(onboardingStepFromRaw(rawValue(step)), step);
  EXPECT_EQ(rawValue(dropShelf), "dropShelf");
  EXPECT_EQ(onboardingStepFromRaw("DropShelf"), std::nullopt);
}

TEST(OnboardingFlow, WalksForwardAndBack) {
  OnboardingFlow flow(0, std::nullopt, allSteps);
  EXPECT_EQ(flow.current(), welcome);
  EXPECT_TRUE(flow.isFirst());
  flow.back();
  EXPECT_EQ(flow.index, 0);
  // Four moves take index 0 to 4, the last of five steps, so position() pairs the zero-based index
  // with the count. One more next() finishes the flow, and back() from there must give index 4,
  // not 3.
  for (int i = 0; i < 4; ++i) flow.next();
  EXPECT_TRUE(flow.isLast());
  EXPECT_EQ(flow.position(), (OnboardingFlow::Position{4, 5}));
  flow.next();
  EXPECT_TRUE(flow.isFinished);
  EXPECT_EQ(flow.current(), std::nullopt);
  flow.back();
  EXPECT_EQ(flow.index, 4);

  OnboardingFlow skipped(0, connect, allSteps);
  EXPECT_EQ(skipped.current(), connect);
  // Skipping leaves no current step at all; it does not move on to the following one.
  skipped.skip();
  EXPECT_EQ(skipped.current(), std::nullopt);

  const OnboardingFlow empty(0, std::nullopt, Steps{});
  EXPECT_TRUE(empty.isFinished);
  EXPECT_EQ(empty.current(), std::nullopt);
}

TEST_F(OnboardingStoreTest, FlowsByCompletedVersion) {
  struct Case {
    std::optional<std::int64_t> stored;
    bool existing;
    Steps expected;
  };
  // The existing flag changes the result only while no version is stored. With 2 stored, both
  // kinds of user get just dropShelf.
  const std::vector<Case> cases = {
      {std::nullopt, false, allSteps},
      {std::nullopt, true, {dropShelf, done}},
      {2, false, {dropShelf}},
      {2, true, {dropShelf}},
      {3, false, {}},
  };
  for (const auto& c : cases) {
    // The rows share one set of defaults, so a row without a version has to clear the key or it
    // could read an earlier row's number.
    if (c.stored) UserDefaults::standard()->setInteger("velto.onboardingVersion", *c.stored);
    else UserDefaults::standard()->removeValue("velto.onboardingVersion");
    const auto flow = store().makeFlow(c.existing);
    EXPECT_EQ(flow.steps, c.expected);
    EXPECT_EQ(flow.index, 0);
    EXPECT_EQ(store().needsOnboarding(c.existing), !c.expected.empty());
  }
}

TEST_F(OnboardingStoreTest, ResumeStepAndFinish) {
  auto onboarding = store();
  EXPECT_EQ(onboarding.version(), 3);
  onboarding.setResumeStep(permissions);
  EXPECT_EQ(store().resumeStep(), permissions);
  // No version is stored here, so a new user's flow holds every step and can open at permissions.
  EXPECT_EQ(store().makeFlow(false).current(), permissions);
  // A resume step that the flow does not hold, or a word that names no step, starts at the first.
  EXPECT_EQ(store().makeFlow(true).current(), dropShelf);
  UserDefaults::standard()->setString("velto.onboardingResume", "tour");
  EXPECT_EQ(store().resumeStep(), std::nullopt);
  EXPECT_EQ(store().makeFlow(false).current(), welcome);

  // Set again so that finish() has a resume step to remove.
  onboarding.setResumeStep(connect);
  onboarding.finish();
  EXPECT_EQ(UserDefaults::standard()->integer("velto.onboardingVersion"), 3);
  EXPECT_FALSE(UserDefaults::standard()->contains("velto.onboardingResume"));
  EXPECT_FALSE(store().needsOnboarding(false));
  EXPECT_FALSE(store().needsOnboarding(true));
  EXPECT_EQ(store().replayFlow().steps, allSteps);

  onboarding.setResumeStep(std::nullopt);
  EXPECT_EQ(store().resumeStep(), std::nullopt);
}

TEST(PermissionChecklist, StatesAndActions) {
  PermissionChecklist list({{"notifications", true, true}, {"network", false, false}, {"paste", true, false}});
  // tap() returns the action and also marks the row as requested, which is why the same tap then
  // gives openSettings. The state stays unknown until update() reports one.
  EXPECT_EQ(list.tap("notifications"), PermissionAction::request);
  EXPECT_TRUE(list.row("notifications")->requested);
  EXPECT_EQ(list.row("notifications")->state, PermissionState::unknown);
  EXPECT_EQ(list.tap("notifications"), PermissionAction::openSettings);
  EXPECT_EQ(list.tap("network"), PermissionAction::openSettings);
  EXPECT_EQ(list.action("missing"), PermissionAction::none);

  list.update("notifications", PermissionState::granted);
  EXPECT_EQ(list.action("notifications"), PermissionAction::none);
  list.skip("notifications");  // granted rows are not skipped
  EXPECT_EQ(list.row("notifications")->state, PermissionState::granted);
  list.update("notifications", PermissionState::denied);  // a probe may take it back
  EXPECT_EQ(list.row("notifications")->state, PermissionState::denied);

  list.skip("paste");
  // A skipped row ignores a denied result, but confirm() and a granted result still replace the
  // skip.
  list.update("paste", PermissionState::denied);
  EXPECT_EQ(list.row("paste")->state, PermissionState::skipped);
  list.confirm("paste");
  EXPECT_EQ(list.row("paste")->state, PermissionState::confirmed);
  list.update("paste", PermissionState::granted);
  EXPECT_EQ(list.row("paste")->state, PermissionState::granted);

  list.confirm("notifications");  // readable: only the probe decides
  EXPECT_EQ(list.row("notifications")->state, PermissionState::denied);
  EXPECT_FALSE(list.isSettled());

  list.update("notifications", PermissionState::granted);
  list.skip("network");
  // Notifications and paste are granted. The skipped network row counts as settled but not as
  // done.
  EXPECT_EQ(list.doneCount(), 2);
  EXPECT_TRUE(list.isSettled());
  EXPECT_TRUE(PermissionChecklist().isSettled());
  EXPECT_EQ(permissionStateFromRaw("confirmed"), PermissionState::confirmed);
  EXPECT_EQ(permissionStateFromRaw("Granted"), std::nullopt);
}

}  // namespace
}  // namespace velto
