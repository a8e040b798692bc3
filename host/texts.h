#pragma once

#include <string_view>

// Every fixed text the host puts on the wire, in one place.
namespace quillock::host {

// The protocol's own version; it does not follow the program's version.
inline constexpr std::string_view kHostProtocolVersion = "1.0.0";

inline constexpr std::string_view kUnknownOperationText = "未知操作";
inline constexpr std::string_view kRecordNotFoundText = "记录不存在";
// In place of a reply longer than the browser takes (kMaxReplyLen).
inline constexpr std::string_view kReplyTooLargeText = "结果过多，超过浏览器可接收的 1 MB，请缩小搜索范围";

// Request types.
inline constexpr std::string_view kPingType = "ping";
inline constexpr std::string_view kSearchType = "search";
inline constexpr std::string_view kGetCredentialsType = "get_credentials";

// Reply types.
inline constexpr std::string_view kPongType = "pong";
inline constexpr std::string_view kSearchResultType = "search_result";
inline constexpr std::string_view kCredentialsType = "credentials";
inline constexpr std::string_view kErrorType = "error";

}  // namespace quillock::host
