set(FLUVIX_MODEL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/node_link.cpp
  ${CMAKE_CURRENT_LIST_DIR}/static_records.cpp
  ${CMAKE_CURRENT_LIST_DIR}/runtime_records.cpp
  ${CMAKE_CURRENT_LIST_DIR}/load_arrays.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hydrologic_state_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fluvix_timer.cpp)
