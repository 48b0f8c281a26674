set(FLUVIX_ACCOUNTING_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/constraint.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ownership.cpp
  ${CMAKE_CURRENT_LIST_DIR}/releases.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rental_pool.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reservoir_system.cpp)
