#pragma once

#include <string>

#include "platform/Ascii.hpp"

namespace velto::testing {

// One pairing's inputs, fixed, with the values computed from them by Python's hashlib.
namespace pairingVectors {
inline const std::string senderID = "664488d76e86883f0843e98eaf19d429cd750586c0b32b1ff78cdc00168051ff";
inline const std::string receiverID = "3b59c297134217406bfc600e07fadaafca7077c24ca1642f54f585f8a094f2ef";
inline const std::string senderNonce = "sN0nce-of-the-sender_0123456789abcdefghijkl";
inline const std::string receiverNonce = "rN0nce-of-the-receiver_0123456789abcdefghij";
inline const std::string commit = "de1b265d5c233016511722a0285c63b4aa36169e24946373b2d5504f5b9b05ed";
inline const std::string code = "0248";
}  // namespace pairingVectors

inline std::string uppercased(const std::string& text) { return Ascii::uppercase(text); }

}  // namespace velto::testing
