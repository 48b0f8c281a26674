set(FLUVIX_IMPORT_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/inspection_network.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scratch_import.cpp)
