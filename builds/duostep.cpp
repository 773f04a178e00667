// duostep: two factors per pass, n up to two and a half million.
#include "builds/build_settings.h"

extern const std::int32_t FactorsPerPass = 2;
extern const std::int32_t InputLimit = 2500000;
extern const char VersionText[] = "Zerbant v1.03";
