// The texts of the resource library RECASTXR, by id. Texts 20 to 27 go into session records'
// 35-byte model field, so they stay under 35 characters.
#pragma once

// Holds each text once as X(id, text), so that a user defines X, expands the list and gets its own
// table: cfgconv/recastxr.cpp makes the library's string table of it and the converter's tests a
// map by id. Callers load a text by its id, so an entry keeps its number when others change. The
// program loads a text into a buffer of 100 bytes, which leaves 99 characters beside the NUL. The
// %s are filled in before a text is shown: text 37 takes the target's path, text 28 a directory
// and a file name, text 40 a line number.
#define RECASTXR_TEXTS(X)                                                                        \
  X(0, "The configuration store cannot be opened, read or written.")                            \
  X(1, "Configuration Converter")                                                               \
  X(2, "Client configuration files (*.CFG)")                                                    \
  X(3, "The size of the configuration file cannot be found.")                                   \
  X(4, "Not enough memory, or the file name is longer than 12 characters.")                     \
  X(5, "The configuration file cannot be read.")                                                \
  X(6, "The file names no client kind (Q41SCFG or Q41ICFG).")                                   \
  X(7, "COUNTRYCODE is missing or out of range.")                                               \
  X(8, "No gateway is given (GATEWAYNAME, or GATEWAYNETWORKNUMBER and ...ADDRESS).")            \
  X(9, "GATEWAYUSERID/PSWDOPTION is missing or out of range.")                                  \
  X(10, "SYMBOLICWORKSTATIONNAME is required with GATEWAYUSERID/PSWDOPTION 2.")                 \
  X(11, "NETWORKADAPTERNUMBER is missing or out of range.")                                     \
  X(12, "LANTRANSMITTIMEOUT is missing or out of range.")                                       \
  X(13, "LANRECEIVETIMEOUT is missing or out of range.")                                        \
  X(14, "NUMBEROFTRANSMITNCB'S is missing or out of range.")                                    \
  X(15, "NUMBEROFRECEIVENCB'S is missing or out of range.")                                     \
  X(16, "A host session has no SHORTNAME.")                                                     \
  X(17, "A host session has no DEVICETYPE.")                                                    \
  X(18, "A host session has no MODELNUMBER that fits its DEVICETYPE.")                          \
  X(19, "No host session is complete (SHORTNAME, DEVICETYPE and MODELNUMBER).")                 \
  X(20, "3270 display, model 2 (24x80)")                                                        \
  X(21, "3270 display, model 3 (32x80)")                                                        \
  X(22, "3270 display, model 4 (43x80)")                                                        \
  X(23, "3270 display, model 5 (27x132)")                                                       \
  X(24, "3270 display, any model")                                                              \
  X(25, "Printer, LU type 1")                                                                   \
  X(26, "Printer, LU type 3")                                                                   \
  X(27, "Printer, any LU type")                                                                 \
  X(28, "The configuration was saved in %s as %s.")                                             \
  X(29, "GATEWAYSEARCHMODE is missing or out of range.")                                        \
  X(30, "GATEWAYLOCALSEARCH is missing or out of range.")                                       \
  X(31, "NUMBEROFRECEIVEECB'S is missing or out of range.")                                     \
  X(32, "NUMBEROFTRANSMITECB'S is missing or out of range.")                                    \
  X(33, "MAXIMUMLISTEN is missing or out of range.")                                            \
  X(34, "RANDOMGATEWAYSELECTION is missing or out of range.")                                   \
  X(35, "Save Configuration As")                                                                \
  X(36, "Configuration stores (*.CFG)")                                                         \
  X(37, "Convert into the current configuration %s?")                                           \
  X(38, "COMMANDLINEOPTIONS is longer than the 50 characters the engines read.")                  \
  X(39, "Two host sessions have the same SHORTNAME.")                                            \
  X(40, "The configuration file holds a NUL character in line %s: it is not a text.")
