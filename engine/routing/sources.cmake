set(FLUVIX_ROUTING_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/routing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/downstream_time.cpp)
