/*
 * Works out which onboarding screens a user still has to see, walks through them, and tracks the
 * rows of the permissions screen. The store reads the completed version and the resume step from
 * user defaults and builds a flow from them. The flow then lives in memory and writes nothing
 * back, so whoever drives it must store the resume step and call finish() itself. The permission
 * checklist is independent of both and persists nothing.
 */
#include "kit/Onboarding.hpp"

#include <algorithm>
#include <utility>

namespace velto {

// A step shows again to users whose completed version is below its number. After version 1, for
// example, dropShelf (3) and done (2) are still new.
std::int64_t introducedIn(OnboardingStep step) {
  switch (step) {
    case OnboardingStep::welcome:
    case OnboardingStep::connect:
    case OnboardingStep::permissions: return 1;
    case OnboardingStep::dropShelf: return 3;
    case OnboardingStep::done: return 2;
  }
  return 1;
}

// These strings are what setResumeStep() stores, so changing one makes a resume step stored under
// the old string unreadable.
std::string_view rawValue(OnboardingStep step) {
  switch (step) {
    case OnboardingStep::welcome: return "welcome";
    case OnboardingStep::connect: return "connect";
    case OnboardingStep::permissions: return "permissions";
    case OnboardingStep::dropShelf: return "dropShelf";
    case OnboardingStep::done: return "done";
  }
  return "welcome";
}

std::optional<OnboardingStep> onboardingStepFromRaw(std::string_view raw) {
  // Searching through rawValue() keeps the mapping in one place, but a step missing from allCases
  // could not be read back.
  for (const auto step : OnboardingSteps::allCases)
    if (rawValue(step) == raw) return step;
  return std::nullopt;
}

OnboardingFlow::OnboardingFlow(std::int64_t completedVersion, std::optional<OnboardingStep> resumeAt,
                               std::span<const OnboardingStep> available) {
  // Keeps the order of `available`. With all five steps and completed version 1, dropShelf and
  // done remain, and resuming at done gives index 1.
  for (const auto step : available)
    if (introducedIn(step) > completedVersion) steps.push_back(step);
  if (resumeAt) {
    const auto it = std::find(steps.begin(), steps.end(), *resumeAt);
    // A resume step that was filtered out leaves the index at 0, so the flow starts at its first
    // remaining step.
    if (it != steps.end()) index = static_cast<int>(it - steps.begin());
  }
  isFinished = steps.empty();
}

std::int64_t OnboardingFlow::version(std::span<const OnboardingStep> steps) {
  if (steps.empty()) return currentVersion;
  // The shared steps give 2; adding dropShelf gives 3, although currentVersion is 2.
  std::int64_t highest = introducedIn(steps.front());
  for (const auto step : steps) highest = std::max(highest, introducedIn(step));
  return highest;
}

std::optional<OnboardingStep> OnboardingFlow::current() const {
  // The members are public and can be set from outside, so the index is checked against both ends
  // before use.
  if (isFinished || index < 0 || index >= static_cast<int>(steps.size())) return std::nullopt;
  return steps[static_cast<std::size_t>(index)];
}

void OnboardingFlow::next() {
  if (isFinished) return;
  // The index stays on the last step, so position() still reports that step after the flow
  // finishes.
  if (isLast()) isFinished = true;
  else ++index;
}

void OnboardingFlow::back() {
  if (!isFinished && index > 0) --index;
}

OnboardingStore::OnboardingStore(std::shared_ptr<UserDefaults> defaults, std::vector<OnboardingStep> available)
    : defaults_(defaults ? std::move(defaults) : UserDefaults::standard()), available_(std::move(available)) {}

std::int64_t OnboardingStore::completedVersion(bool isExistingUser) const {
  // A missing key differs from a stored value: only without the key does isExistingUser matter. A
  // stored value that does not read as an integer counts as 0.
  if (!defaults_->contains(versionKey)) return isExistingUser ? 1 : 0;
  return defaults_->integer(versionKey).value_or(0);
}

std::optional<OnboardingStep> OnboardingStore::resumeStep() const {
  const auto raw = defaults_->string(resumeKey);
  // Text that matches no step is treated as no resume step.
  return raw ? onboardingStepFromRaw(*raw) : std::nullopt;
}

void OnboardingStore::setResumeStep(std::optional<OnboardingStep> step) {
  if (step) defaults_->setString(resumeKey, std::string(rawValue(*step)));
  else defaults_->removeValue(resumeKey);
}

OnboardingFlow OnboardingStore::makeFlow(bool isExistingUser) const {
  return OnboardingFlow(completedVersion(isExistingUser), resumeStep(), available_);
}

// Version 0 is below every step's introducing version, so nothing is filtered out; the stored
// progress is neither read nor changed.
OnboardingFlow OnboardingStore::replayFlow() const { return OnboardingFlow(0, std::nullopt, available_); }

void OnboardingStore::finish() {
  // This is the number needsOnboarding() compares against, so steps introduced later with a higher
  // version bring onboarding back.
  defaults_->setInteger(versionKey, version());
  defaults_->removeValue(resumeKey);
}

std::string_view rawValue(PermissionState state) {
  switch (state) {
    case PermissionState::unknown: return "unknown";
    case PermissionState::granted: return "granted";
    case PermissionState::denied: return "denied";
    case PermissionState::skipped: return "skipped";
    case PermissionState::confirmed: return "confirmed";
  }
  return "unknown";
}

std::optional<PermissionState> permissionStateFromRaw(std::string_view raw) {
  // A new state has to be added to this list as well as to rawValue(), or its string will not be
  // read back.
  for (const auto state : {PermissionState::unknown, PermissionState::granted, PermissionState::denied,
                           PermissionState::skipped, PermissionState::confirmed})
    if (rawValue(state) == raw) return state;
  return std::nullopt;
}

const PermissionChecklist::Row* PermissionChecklist::find(const std::string& id) const {
  const auto it = std::find_if(rows.begin(), rows.end(), [&](const Row& row) { return row.id == id; });
  return it == rows.end() ? nullptr : &*it;
}

PermissionChecklist::Row* PermissionChecklist::find(const std::string& id) {
  // as_const selects the const overload; without it this function would call itself. The cast
  // removes only the constness added here.
  return const_cast<Row*>(std::as_const(*this).find(id));
}

std::optional<PermissionChecklist::Row> PermissionChecklist::row(const std::string& id) const {
  if (const Row* found = find(id)) return *found;
  return std::nullopt;
}

void PermissionChecklist::update(const std::string& id, PermissionState state) {
  Row* row = find(id);
  if (!row) return;
  // Otherwise a probe reporting denied would undo the user's own decision. A granted row has no
  // such protection and can fall back to denied.
  const bool settledByUser = row->state == PermissionState::skipped || row->state == PermissionState::confirmed;
  if (settledByUser && state != PermissionState::granted) return;
  row->state = state;
}

PermissionAction PermissionChecklist::action(const std::string& id) const {
  const auto found = row(id);
  // Past this check, denied and skipped rows lead to the settings, as does an undecided row that
  // cannot prompt or has already done so.
  if (!found || isDone(found->state)) return PermissionAction::none;
  if (found->promptable && found->state == PermissionState::unknown && !found->requested) return PermissionAction::request;
  return PermissionAction::openSettings;
}

PermissionAction PermissionChecklist::tap(const std::string& id) {
  const auto answer = action(id);
  // find() cannot return null here, because action() answers request only for an existing row.
  if (answer == PermissionAction::request) find(id)->requested = true;
  return answer;
}

void PermissionChecklist::skip(const std::string& id) {
  Row* row = find(id);
  if (row && !isDone(row->state)) row->state = PermissionState::skipped;
}

void PermissionChecklist::confirm(const std::string& id) {
  Row* row = find(id);
  // Replaces whatever state the row had, including skipped.
  if (row && !row->readable) row->state = PermissionState::confirmed;
}

int PermissionChecklist::doneCount() const {
  // Skipped rows are not counted, so a checklist can be settled while this is below the number of
  // rows.
  return static_cast<int>(std::count_if(rows.begin(), rows.end(), [](const Row& row) { return isDone(row.state); }));
}

bool PermissionChecklist::isSettled() const {
  // An empty checklist counts as settled.
  return std::all_of(rows.begin(), rows.end(), [](const Row& row) {
    return row.state == PermissionState::granted || row.state == PermissionState::skipped ||
           row.state == PermissionState::confirmed;
  });
}

}  // namespace velto
