/*
 * Checks the wording that error_text and system_message give for error numbers: a Japanese cause
 * with the system's own text in parentheses after it, or the system's text alone where no cause is
 * known. The first test feeds errno values through three entry points, the second feeds codes of
 * the system category, whose meaning depends on the platform. Both walk a table and build the
 * expected string at run time, so the system's wording and language do not matter, while the
 * Japanese causes must match to the byte.
 */
#include "core/util/errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace reelhaul {
namespace {

constexpr const char* NO_PERMISSION = "アクセス権がありません";
constexpr const char* NO_SPACE = "ディスクの空き容量が足りません";
constexpr const char* NOT_FOUND = "ファイルまたはフォルダが見つかりません";
constexpr const char* TOO_LARGE = "ファイルが大きすぎます";
constexpr const char* NAME_NOT_ALLOWED = "この名前は使えません";
constexpr const char* NOT_READY = "デバイスの準備ができていません";

TEST(ErrorText, CommonCausesInJapaneseWithTheSystemsOwnTextAfterThem) {
  struct Case {
    int errno_value;
    const char* cause;  // nullptr: the system's text alone
  };
  const Case cases[] = {
      {EACCES, NO_PERMISSION},
      {EPERM, NO_PERMISSION},
      {EROFS, NO_PERMISSION},
      {ENOSPC, NO_SPACE},
      {ENOENT, NOT_FOUND},
      {ENOTDIR, NOT_FOUND},
      {EFBIG, TOO_LARGE},
      {EINVAL, NAME_NOT_ALLOWED},
      {EILSEQ, NAME_NOT_ALLOWED},
      {ENAMETOOLONG, NAME_NOT_ALLOWED},
      {ENODEV, NOT_READY},
      {ENXIO, NOT_READY},
      {EIO, nullptr},
      {EISDIR, nullptr},
      {EEXIST, nullptr},
  };
  for (const Case& c : cases) {
    // Copied at once, since strerror may reuse its buffer on a later call.
    const std::string system = std::strerror(c.errno_value);
    SCOPED_TRACE(system);
    // ENOSPC, for example, must read "ディスクの空き容量が足りません (No space left on device)" where that is the
    // system's text; EIO must read as its system text with no parentheses.
    const std::string expected = c.cause ? std::string(c.cause) + " (" + system + ")" : system;
    EXPECT_EQ(error_text(c.errno_value), expected);
    // std::filesystem's codes read the same, and a message names its file first.
    EXPECT_EQ(error_text(std::make_error_code(static_cast<std::errc>(c.errno_value))), expected);
    EXPECT_EQ(system_message("D:\\Out\\a.mov", c.errno_value), "D:\\Out\\a.mov: " + expected);
  }
}

// A code of the system category is the platform's own number: Windows' error codes there, whose
// text is the system's message.
TEST(ErrorText, SystemCodesOfThePlatformNameTheirCause) {
  struct Case {
    int code;
    const char* cause;
  };
#if defined(_WIN32)
  // The category decides the meaning: 5 is a refused access here, though as an errno it is EIO,
  // which has no cause above.
  const Case cases[] = {
      {5, NO_PERMISSION},       // ERROR_ACCESS_DENIED
      {32, NO_PERMISSION},      // ERROR_SHARING_VIOLATION
      {19, NO_PERMISSION},      // ERROR_WRITE_PROTECT
      {112, NO_SPACE},          // ERROR_DISK_FULL
      {2, NOT_FOUND},           // ERROR_FILE_NOT_FOUND
      {3, NOT_FOUND},           // ERROR_PATH_NOT_FOUND
      {223, TOO_LARGE},         // ERROR_FILE_TOO_LARGE
      {123, NAME_NOT_ALLOWED},  // ERROR_INVALID_NAME
      {206, NAME_NOT_ALLOWED},  // ERROR_FILENAME_EXCED_RANGE
      {21, NOT_READY},          // ERROR_NOT_READY
      {1, nullptr},             // ERROR_INVALID_FUNCTION
  };
#else
  const Case cases[] = {{EACCES, NO_PERMISSION}, {ENOSPC, NO_SPACE}, {ENOENT, NOT_FOUND}, {EIO, nullptr}};
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const std::string text = error_text(std::error_code(c.code, std::system_category()));
    const std::string system = system_error_text(c.code);
    // Without this check a row with no cause would pass when both texts are empty.
    EXPECT_FALSE(system.empty());
    EXPECT_EQ(text, c.cause ? std::string(c.cause) + " (" + system + ")" : system);
  }
}

}  // namespace
}  // namespace reelhaul
