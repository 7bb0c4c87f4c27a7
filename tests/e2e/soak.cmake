# The mixed soak of the real binary: 20 seconds in every run, and a longer one
# behind the label "soak" (ctest --preset soak, on the release binary). Memory
# is judged only where no sanitizer runtime keeps freed blocks and shadows.
if(CMAKE_CXX_FLAGS MATCHES "sanitize")
  set(soak_sanitized 1)
else()
  set(soak_sanitized 0)
endif()

if(CMAKE_CROSSCOMPILING)
  # The .exe under Wine: the same mix, smaller and shorter, since every
  # socket goes through the wineserver (10000 idle ones take ~30 s to open).
  add_e2e_test(e2e_soak soak.py ENVIRONMENT SOAK_SECONDS=5 SOAK_IDLE=1000 SOAK_BUSY=100 SOAK_SANITIZED=${soak_sanitized})
  return()
endif()
add_e2e_test(e2e_soak soak.py ENVIRONMENT SOAK_SECONDS=20 SOAK_SANITIZED=${soak_sanitized})

add_e2e_test(e2e_soak_long soak.py ONCE TIMEOUT 1200 LABELS soak ENVIRONMENT SOAK_SECONDS=180 SOAK_SANITIZED=${soak_sanitized})
