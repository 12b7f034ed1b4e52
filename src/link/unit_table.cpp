#include "unit_table.h"

namespace zev {

// Zero-initialised static storage: every slot is empty and every lock free
// when the library is loaded, without any code having run. A slot is read
// and written only under its unit's lock.
UnitTable g_unit_table;

} // namespace zev
