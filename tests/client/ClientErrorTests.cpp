/*
 * Pins down how failures become a VeltoClientError and which text the user reads for each. Replies
 * enter through mapError() as a status and a body, and caught exceptions enter through from().
 * Both give a value that can be compared and that carries its own description.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <system_error>

#include <asio/error.hpp>

#include "client/VeltoClientError.hpp"

namespace velto {
namespace {

using E = VeltoClientError;

TEST(VeltoClientError, RepliesMapByStatusAndCode) {
  struct Row {
    int status;
    const char* body;
    VeltoClientError expected;
    const char* text;
  };
  // Some statuses decide alone: 401, 408 and 410 give the same error whatever the body in these
  // rows. For 403 and 409 the code decides: 409 with "stale" is its own case, while 409 with an
  // empty body stays a plain "Error 409". A body that is not JSON counts as having no code.
  const Row rows[] = {
      {401, R"({"error":"unauthorized"})", E(E::unauthorized), "Not paired anymore"},
      {401, "", E(E::unauthorized), "Not paired anymore"},
      {403, "", E::makeHTTP(403, std::nullopt), "Error 403"},
      {403, R"({"error":"declined"})", E(E::declined), "Declined"},
      {403, R"({"error":"not_receiving"})", E(E::notReceiving), "Not receiving right now"},
      {403, R"({"error":"not_syncing"})", E(E::notSyncing), "Clipboard sync is off there"},
      {403, R"({"error":"bad_proof"})", E::makeHTTP(403, "bad_proof"), "Error 403 (bad_proof)"},
      // Codes compare exactly; a code that is not a string is no code.
      {403, R"({"error":"Declined"})", E::makeHTTP(403, "Declined"), "Error 403 (Declined)"},
      {403, R"({"error":5})", E::makeHTTP(403, std::nullopt), "Error 403"},
      {408, R"({"error":"timeout"})", E(E::timedOut), "No answer"},
      {408, "", E(E::timedOut), "No answer"},
      {409, R"({"error":"stale"})", E(E::stale), "It already has something newer"},
      {409, R"({"error":"already_uploaded"})", E::makeHTTP(409, "already_uploaded"), "Error 409 (already_uploaded)"},
      {409, "", E::makeHTTP(409, std::nullopt), "Error 409"},
      {410, "gone", E(E::gone), "That item isn't on its clipboard anymore"},
      {404, R"({"error":"not_found"})", E::makeHTTP(404, "not_found"), "Error 404 (not_found)"},
      {400, R"({"error":"bad_request"})", E::makeHTTP(400, "bad_request"), "Error 400 (bad_request)"},
      {413, R"({"error":"too_large"})", E::makeHTTP(413, "too_large"), "Error 413 (too_large)"},
      {500, R"({"error":"save_failed"})", E::makeHTTP(500, "save_failed"), "Error 500 (save_failed)"},
      {500, "<html>oops</html>", E::makeHTTP(500, std::nullopt), "Error 500"},
      {204, "", E::makeHTTP(204, std::nullopt), "Error 204"},
  };
  for (const auto& row : rows) {
    const auto error = E::mapError(row.status, row.body);
    EXPECT_EQ(error, row.expected) << row.status << " " << row.body;
    EXPECT_EQ(error.description(), row.text) << row.status << " " << row.body;
    // what() returns a C string, so its characters are compared, and they must match
    // description().
    EXPECT_STREQ(error.what(), row.text);
  }
}

TEST(VeltoClientError, CasesWithoutPayloadHaveTheirTexts) {
  const std::pair<E::Kind, const char*> rows[] = {
      {E::pinMismatch, "This device's identity didn't match. Nothing was sent."},
      {E::cancelled, "Cancelled"},
      {E::unsupported, "Update Velto there to sync the clipboard"},
      {E::invalidResponse, "Unexpected response"},
  };
  for (const auto& [kind, text] : rows) EXPECT_EQ(E(kind).description(), text);
  EXPECT_EQ(E::makeTransport("Couldn't save").description(), "Couldn't save");
  EXPECT_NE(E(E::cancelled), E(E::timedOut));
  // The payload takes part in equality: the same status with another code is a different error.
  EXPECT_NE(E::makeHTTP(409, "a"), E::makeHTTP(409, "b"));
}

TEST(VeltoClientError, AnythingCaughtBecomesAClientError) {
  // Throws its argument with its own type and converts it inside the handler, where
  // current_exception() still refers to it.
  const auto caught = [](auto thrown) {
    try {
      throw thrown;
    } catch (...) {
      return E::from(std::current_exception());
    }
  };
  EXPECT_EQ(caught(E(E::gone)), E(E::gone));
  // An aborted asio operation counts as a cancellation, not as a transport failure.
  EXPECT_EQ(caught(std::system_error(asio::error::operation_aborted)), E(E::cancelled));
  // Any other standard exception shown here keeps its message as the transport text.
  EXPECT_EQ(caught(std::runtime_error("the disk is full")), E::makeTransport("the disk is full"));
}

}  // namespace
}  // namespace velto
