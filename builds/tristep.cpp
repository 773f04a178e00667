// tristep: three factors per pass, n up to one million.
#include "builds/build_settings.h"

extern const std::int32_t FactorsPerPass = 3;
extern const std::int32_t InputLimit = 1000000;
extern const char VersionText[] = "Zerbant v1.03s";
