// The parameter dialogs of the front end: Options (108), Host data (110) and Settings (111) of
// each method and host. Each dialog edits a working copy of the profile and stores it only on an
// OK whose every field is valid; Cancel stores nothing. The templates are QTRANR's.
#pragma once
#include <string>
#include <string_view>

#include "win16/windows.h"
#include "xfer/front/ftprof.h"

#define FT_CMD_OPTIONS 108
#define FT_CMD_HOST_DATA 110
#define FT_CMD_SETTINGS 111

// What a dialog needs besides the profile.
struct FtParamEnv {
  FTPROF* profile;
  HWND main;                  // the dialogs are centred on it and its title is refreshed
  int buffer_kb;              // the chosen session's buffer size figure: the largest packet in KB
  std::string* tso_password;  // host-product TSO data set password, kept for the run only
  void (*changed)(void* ctx); // the profile was stored (title refresh); may be null
  void* ctx;
};

// The template a command opens for the profile's method, host, direction and send type, or
// nullptr when that combination has none.
const char* ft_param_template(const FTPROF* p, int command);
// Opens the command's dialog from `res` (the QTRANR module) over `owner`; IDOK when the profile
// was stored, IDCANCEL when not, 0 when the combination has no dialog, -1 when the template is
// missing.
int ft_run_param_dialog(HINSTANCE res, HWND owner, int command, FtParamEnv* env);

// ---- field checks, as the dialogs apply them ---------------------------------------------------
// A number field: trailing blanks cut, digits only (else false), empty is 0; the value must lie
// in [min, max].
bool ft_number_field(std::string_view text, long min, long max, long* value);
// An expiry date: empty, month/day/year or yyddd; years above 90 only.
bool ft_valid_expiry_date(std::string_view text);
