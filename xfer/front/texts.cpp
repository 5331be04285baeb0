/*
 * Looks up message texts by numeric id in a constant table and returns them unformatted. Callers
 * must fill any printf-style placeholders themselves, with arguments matching in type and order.
 */
#include "xfer/front/texts.h"

namespace {

struct Text {
  int id;
  // Changing a placeholder here affects every caller that formats the text; id 62, for example,
  // takes a string, an integer and a string.
  const char* text;
};
const Text kTexts[] = {
    {0, "The transfer on session %c has been started."},
    {18, "The profile %s was not found."},
    {19, "The program %s could not be found (error %d)."},
    {26, "The program %s could not be started (error %d)."},
    {27, "Please enter a host file name."},
    {28, "The PC file name or directory is not valid."},
    {31, "%s is not a transfer profile."},
    {33, "The host file name holds a character the host does not allow."},
    {34, "The transfer command is too long."},
    {35, "%s has a profile version this program cannot read."},
    {36, "Save the changes to %s?"},
    {37, "Not enough memory to start %s (error %d)."},
    {60, "The host session is busy or its input is inhibited."},
    {61, "The cursor of the host session is in a protected field."},
    {62, "%s failed with code %d: %s"},
    {64, "The host session is not ready for a command."},
    {65, "No answer from the host within %d seconds."},
    {66, "The translate tables could not be loaded."},
    {67, "The host file list was cancelled after %d seconds."},
    {84, "A transfer is running on this session."},
    {89, "The host file list page did not appear."},
    {90, "The session is not active."},
    {91, "%s: no answer from the session hub."},
    {95, "Unknown command line: %s"},
    {96, "The profile could not be saved: %s"},
    {97, "The field %s holds characters that would change the transfer command."},
    {20482, "Untitled"},
};

}  // namespace

const char* ft_text(int id) {
  // Ids have gaps, so they cannot serve as indexes: id 18 is the second entry. With duplicate ids
  // the earlier entry would win.
  for (const Text& t : kTexts)
    if (t.id == id) return t.text;
  // An unknown id yields an empty string, not null.
  return "";
}
