#pragma once

namespace velto {

// The user's choice whether Velto may read what other programs put on the clipboard.
class PasteAccess {
 public:
  enum class Behaviour { alwaysAllow, ask, alwaysDeny };
  virtual ~PasteAccess() = default;
  virtual Behaviour behaviour() const = 0;
  bool readDenied() const { return behaviour() == Behaviour::alwaysDeny; }
};

// Linux desktops do not restrict clipboard reads by X11 clients: always allowed.
class UnrestrictedPasteAccess final : public PasteAccess {
 public:
  Behaviour behaviour() const override { return Behaviour::alwaysAllow; }
};

}  // namespace velto
