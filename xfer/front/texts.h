// The front end's own numbered texts. They belong with the transfer programs' resource module;
// until they are there, the front end takes them from this table.
#pragma once

// The text of a number, or "" when there is none.
const char* ft_text(int id);
