set(FLUVIX_HYDROLOGY_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/error_function.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lag_factors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/returns.cpp
  ${CMAKE_CURRENT_LIST_DIR}/groundwater.cpp
  ${CMAKE_CURRENT_LIST_DIR}/channel_loss.cpp
  ${CMAKE_CURRENT_LIST_DIR}/flow_through.cpp)
