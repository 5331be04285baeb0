// SITECFG and SITECFGW as desktop library modules: their export tables by ordinal and name.
// The suite's programs call the functions directly; LoadLibrary/GetProcAddress reach the same ones.
#include "sitecfg/sitecfg.h"
#include "win16/desktop.h"
#include "win16/files.h"

namespace {

template <typename F>
FARPROC proc(F f) {
  return reinterpret_cast<FARPROC>(f);
}

const ModuleExport kSitecfgExports[] = {
    {1, "CFGINITIALIZE", proc(&CFGINITIALIZE)},   {2, "CFGREADCONFIG", proc(&CFGREADCONFIG)},
    {3, "CFGGETFIRSTRID", proc(&CFGGETFIRSTRID)}, {4, "CFGGETNEXTRID", proc(&CFGGETNEXTRID)},
    {5, "CFGREADRECORD", proc(&CFGREADRECORD)},   {6, "CFGTERMINATE", proc(&CFGTERMINATE)},
};

const ModuleExport kSitecfgwExports[] = {
    {3, "CFGWOPEN", proc(&CFGWOPEN)},
    {4, "CFGWLOAD", proc(&CFGWLOAD)},
    {6, "CFGWCLOSE", proc(&CFGWCLOSE)},
    {7, "CFGWSAVE", proc(&CFGWSAVE)},
    {8, "CFGWLINK", proc(&CFGWLINK)},
    {11, "CFGWCREATELINKED", proc(&CFGWCREATELINKED)},
    {13, "CFGWRELEASE", proc(&CFGWRELEASE)},
    {21, "CFGWFINDRECORD", proc(&CFGWFINDRECORD)},
    {24, "CFGWGETFIRSTRID", proc(&CFGWGETFIRSTRID)},
    {28, "CFGWREADRECORD", proc(&CFGWREADRECORD)},
    {30, "CFGWWRITERECORD", proc(&CFGWWRITERECORD)},
    {43, "CFGWSETADAPTER", proc(&CFGWSETADAPTER)},
    {50, "CFGWADDRECORD", proc(&CFGWADDRECORD)},
    {51, "CFGWDELETERECORD", proc(&CFGWDELETERECORD)},
    {52, "CFGWGETADAPTER", proc(&CFGWGETADAPTER)},
};

// On the desktop, DOS paths given to the store go through the desktop's drive map.
const struct InstallMapper {
  InstallMapper() { sitecfg_set_path_mapper(files_dos_to_host); }
} kInstallMapper;

}  // namespace

DESKTOP_LIBRARY("SITECFG", kSitecfgExports, DESKTOP_COUNT(kSitecfgExports));
DESKTOP_LIBRARY("SITECFGW", kSitecfgwExports, DESKTOP_COUNT(kSitecfgwExports));
