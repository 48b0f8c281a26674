set(FLUVIX_RESERVOIRS_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/evaporation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/groups.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hydropower.cpp
  ${CMAKE_CURRENT_LIST_DIR}/targets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/res_system_list.cpp)
