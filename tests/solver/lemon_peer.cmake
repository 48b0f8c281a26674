# fluvix_lemon_peer: LEMON's solvers as a comparison peer for the solver tests and benchmark.
# Its own C++17 target because LEMON 1.3's headers use allocator members that C++20 removed;
# it links LEMON and nothing of Fluvix, and nothing of Fluvix links it.
if(NOT TARGET fluvix_lemon_peer)
  find_package(lemon CONFIG REQUIRED)
  add_library(fluvix_lemon_peer STATIC ${CMAKE_CURRENT_LIST_DIR}/lemon_peer.cpp)
  set_target_properties(fluvix_lemon_peer PROPERTIES CXX_STANDARD 17)
  target_include_directories(fluvix_lemon_peer SYSTEM PRIVATE ${LEMON_INCLUDE_DIRS})
  target_include_directories(fluvix_lemon_peer PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(fluvix_lemon_peer PRIVATE ${LEMON_LIBRARIES})
  # GCC 12 misreads the push_back of LEMON's empty node records as use of uninitialised memory.
  target_compile_options(fluvix_lemon_peer PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>)
endif()
