/*
 * Each factory starts from a default response and sets just the fields its kind of body needs, so
 * the status stays 200 unless `empty` is given another.
 */
#include "https/HTTPResponse.hpp"

namespace velto {

HTTPResponse HTTPResponse::empty(int status) {
  HTTPResponse response;
  response.status = status;
  response.contentType = "application/json";
  return response;
}

HTTPResponse HTTPResponse::data(Bytes bytes) {
  HTTPResponse response;
  // Moved, not copied: a caller that moves its own buffer in hands over the storage itself.
  response.body = std::move(bytes);
  response.contentType = "application/octet-stream";
  return response;
}

HTTPResponse HTTPResponse::fileContents(std::filesystem::path file, std::int64_t size) {
  HTTPResponse response;
  response.contentType = "application/octet-stream";
  response.file = std::move(file);
  // Taken as given, without looking at the file. A size of 0 is also the default, so only `file`
  // tells an empty file from a response without one.
  response.fileSize = size;
  return response;
}

// The views refer to string literals, so they stay valid however long they are kept.
std::string_view HTTPResponse::reasonPhrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    // An unlisted status, such as 418, gets an empty phrase, not an error.
    default: return "";
  }
}

}  // namespace velto
