# The two builds' settings, stated once: CMake makes them the C++ values of builds/builds.h (through
# builds/settings.h.in) and the packaging writes them into the pages it installs.
set(ZB_PROGRAMS tristep duostep)

# Three factors per pass, n up to one million.
set(ZB_tristep_FACTORS_PER_PASS 3)
set(ZB_tristep_INPUT_LIMIT 1000000)
set(ZB_tristep_VERSION_TEXT "Zerbant v1.03s")

# Two factors per pass, n up to two and a half million.
set(ZB_duostep_FACTORS_PER_PASS 2)
set(ZB_duostep_INPUT_LIMIT 2500000)
set(ZB_duostep_VERSION_TEXT "Zerbant v1.03")
