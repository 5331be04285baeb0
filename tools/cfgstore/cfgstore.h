// cfgstore: the configuration store tool. Commands:
//   cfgstore list FILE                  every record: id, type, size, name, links
//   cfgstore show FILE [ID|NAME]        records field by field
//   cfgstore set FILE ID|NAME F=V...    fields by their names
//   cfgstore convert FILE TEXT.CFG      a text configuration converted as the converter does
//   cfgstore dump FILE ID               one record in hex, 16 bytes a line, with its text
//   cfgstore write FILE ID HEX...       replaces the record's bytes (same length) from hex
//   cfgstore patch FILE ID OFFSET HEX.. changes bytes from OFFSET on
//   cfgstore add FILE TYPE NAME SIZE    adds an empty record (type, id and name stamped)
//   cfgstore delete FILE ID             removes a record and the links to it
//   cfgstore new FILE                   writes an empty store (never over an existing file)
//   cfgstore seed FILE                  writes a store holding the records the converter fills
// Exit status: 0 done, 1 the store or the record refused the command, 2 wrong use.
#pragma once
#include <ostream>

int cfgstore_main(int argc, char** argv, std::ostream& out, std::ostream& err);
