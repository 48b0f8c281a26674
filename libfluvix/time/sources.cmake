set(FLUVIX_TIME_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/time_manager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/time_series.cpp
  ${CMAKE_CURRENT_LIST_DIR}/date_list.cpp)
