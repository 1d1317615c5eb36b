# Processes: child processes with their output and process-tree kill, pipe pairs, the
# process-table snapshot and the local stream socket.
tarvo_framework_area(process SOURCES
  src/Pipes.cpp
  src/ProcessTree.cpp
  src/AsynchronousProcessExecutor.cpp
  src/DomainSocket.cpp
  AREAS values concurrency settings)

tarvo_framework_test(TarvoFramework_process_test SOURCES
  tests/PipesTest.cpp
  tests/ProcessTreeTest.cpp
  tests/AsynchronousProcessExecutorTest.cpp
  tests/DomainSocketTest.cpp
  AREAS process)
