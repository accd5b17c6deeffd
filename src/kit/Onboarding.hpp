#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/UserDefaults.hpp"

namespace velto {

// The screens of onboarding. Each was introduced in some version of the application; a user
// who has completed onboarding before sees only the steps introduced since.
enum class OnboardingStep { welcome, connect, permissions, dropShelf, done };

struct OnboardingSteps {
  static constexpr std::array<OnboardingStep, 5> allCases{OnboardingStep::welcome, OnboardingStep::connect,
                                                          OnboardingStep::permissions, OnboardingStep::dropShelf,
                                                          OnboardingStep::done};
  // The steps that only this desktop shows.
  static constexpr std::array<OnboardingStep, 1> macOnly{OnboardingStep::dropShelf};
  // The steps of every platform: allCases without macOnly, in the same order.
  static constexpr std::array<OnboardingStep, 4> shared{OnboardingStep::welcome, OnboardingStep::connect,
                                                        OnboardingStep::permissions, OnboardingStep::done};
};

std::int64_t introducedIn(OnboardingStep step);
std::string_view rawValue(OnboardingStep step);
std::optional<OnboardingStep> onboardingStepFromRaw(std::string_view raw);

// A walk through the steps that a user has not seen yet.
struct OnboardingFlow {
  static constexpr std::int64_t currentVersion = 2;

  std::vector<OnboardingStep> steps;
  int index = 0;
  bool isFinished = false;

  // The available steps introduced after `completedVersion`, starting at `resumeAt` when it
  // is among them; finished at once when there is none.
  OnboardingFlow(std::int64_t completedVersion, std::optional<OnboardingStep> resumeAt,
                 std::span<const OnboardingStep> available);

  // The highest version that introduced one of the steps; currentVersion for none.
  static std::int64_t version(std::span<const OnboardingStep> steps);

  struct Position {
    int index = 0;
    int count = 0;
    bool operator==(const Position&) const = default;
  };

  std::optional<OnboardingStep> current() const;
  bool isFirst() const { return index == 0; }
  bool isLast() const { return index == static_cast<int>(steps.size()) - 1; }
  Position position() const { return {index, static_cast<int>(steps.size())}; }

  // next() finishes the flow on its last step; back() stops at the first. Neither acts once
  // the flow is finished; skip() finishes it at once.
  void next();
  void back();
  void skip() { isFinished = true; }

  bool operator==(const OnboardingFlow&) const = default;
};

// Onboarding progress that survives a restart: the completed version and the step to resume
// at, in the application's user defaults.
class OnboardingStore {
 public:
  // Without a suite it uses the application's standard suite.
  OnboardingStore(std::shared_ptr<UserDefaults> defaults, std::vector<OnboardingStep> available);

  // The version of the available steps: onboarding is complete once this is stored.
  std::int64_t version() const { return OnboardingFlow::version(available_); }
  // The stored version; without one, 1 for a user who used Velto before onboarding existed, else 0.
  std::int64_t completedVersion(bool isExistingUser) const;
  bool needsOnboarding(bool isExistingUser) const { return completedVersion(isExistingUser) < version(); }

  std::optional<OnboardingStep> resumeStep() const;
  // Stores the step to resume at; none removes it.
  void setResumeStep(std::optional<OnboardingStep> step);

  OnboardingFlow makeFlow(bool isExistingUser) const;
  // Every available step from the first, for showing the welcome again.
  OnboardingFlow replayFlow() const;
  // Records onboarding as complete up to `version()` and forgets the resume step.
  void finish();

  const std::vector<OnboardingStep>& available() const { return available_; }
  const std::shared_ptr<UserDefaults>& userDefaults() const { return defaults_; }

 private:
  static constexpr const char* versionKey = "velto.onboardingVersion";
  static constexpr const char* resumeKey = "velto.onboardingResume";

  std::shared_ptr<UserDefaults> defaults_;
  std::vector<OnboardingStep> available_;
};

enum class PermissionState { unknown, granted, denied, skipped, confirmed };
std::string_view rawValue(PermissionState state);
std::optional<PermissionState> permissionStateFromRaw(std::string_view raw);
inline bool isDone(PermissionState state) {
  return state == PermissionState::granted || state == PermissionState::confirmed;
}

// What tapping a permission row should do.
enum class PermissionAction { request, openSettings, none };

// The permission rows of the permissions step with their states. Operations that take an id
// act on the first row with that id and do nothing when there is none.
struct PermissionChecklist {
  struct Row {
    std::string id;
    bool promptable = false;  // the system can be asked to show its own prompt
    bool readable = false;    // the application can read the permission's status
    PermissionState state = PermissionState::unknown;
    bool requested = false;  // the system prompt was asked for once already

    Row(std::string id, bool promptable, bool readable) : id(std::move(id)), promptable(promptable), readable(readable) {}
    bool operator==(const Row&) const = default;
  };

  std::vector<Row> rows;

  explicit PermissionChecklist(std::vector<Row> rows = {}) : rows(std::move(rows)) {}

  std::optional<Row> row(const std::string& id) const;
  // A probe's result. A skipped or confirmed row changes only to granted.
  void update(const std::string& id, PermissionState state);
  PermissionAction action(const std::string& id) const;
  // Decides as action(); a row that answers request is marked requested, so that the next
  // tap on a still undecided row sends the user to the settings.
  PermissionAction tap(const std::string& id);
  // The user goes on without the permission (not for a granted or confirmed row).
  void skip(const std::string& id);
  // The user says the permission is given; only for rows whose status cannot be read.
  void confirm(const std::string& id);
  int doneCount() const;
  // Every row is granted, skipped or confirmed.
  bool isSettled() const;

  bool operator==(const PermissionChecklist&) const = default;

 private:
  const Row* find(const std::string& id) const;
  Row* find(const std::string& id);
};

}  // namespace velto
