set(FLUVIX_DRIVER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/fluvix.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hydrologic_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/operate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/operate_init.cpp
  ${CMAKE_CURRENT_LIST_DIR}/operate_iter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/preflight.cpp
  ${CMAKE_CURRENT_LIST_DIR}/process_coverage.cpp)
