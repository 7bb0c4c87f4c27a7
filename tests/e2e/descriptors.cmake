# Running out of descriptors. Not on an UndefinedBehaviorSanitizer build: its
# type checks probe memory through a pipe, which cannot be made then, and
# report every such probe as a fault.
if(NOT CMAKE_CXX_FLAGS MATCHES "undefined")
  add_e2e_test(e2e_few_descriptors test_descriptors.py LABELS concurrency)
endif()
