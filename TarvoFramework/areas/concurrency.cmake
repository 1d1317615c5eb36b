# Concurrency and time: locks, semaphores, queues, workers, timers, clocks.
tarvo_framework_area(concurrency SOURCES
  src/SystemClocks.cpp
  src/Semaphore.cpp
  src/QueueBase.cpp
  src/WaitableThreadSafeQueue.cpp
  src/QueueWorkerBase.cpp
  src/BackgroundThread.cpp
  src/Timer.cpp
  src/TimeCounter.cpp
  src/TimeRange.cpp
  src/TZTools.cpp
  src/ReaderWriterLock.cpp
  AREAS values)

tarvo_framework_test(TarvoFramework_concurrency_test SOURCES
  tests/SemaphoreTest.cpp
  tests/QueueTest.cpp
  tests/QueueWorkerTest.cpp
  tests/SignalSubscriberTest.cpp
  tests/TimerTest.cpp
  tests/TimeCounterTest.cpp
  tests/TimeRangeTest.cpp
  tests/TZToolsTest.cpp
  tests/WallClockStepTest.cpp
  tests/ReaderWriterLockTest.cpp
  AREAS concurrency)
