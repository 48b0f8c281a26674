set(FLUVIX_MODELFILE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/model_reader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/csv_series.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_file_docs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_file_docs_table.cpp)
