set(FLUVIX_SOLVER_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/relax_solver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dimacs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/solver_interface.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tie_check.cpp
  ${CMAKE_CURRENT_LIST_DIR}/warm_simplex.cpp)
