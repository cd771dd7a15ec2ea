# Front door: `make` builds, `make run` starts the bundle viewer, `make test` runs every test.
BUILD ?= build
JOBS  ?= $(shell nproc)
# CI sets WERROR=ON: any compiler warning stops the build there.
WERROR ?= OFF

.PHONY: all deps build run run-ripper test deb test-sanitize benchmark fuzz clean

all: build

deps:
	@bash scripts/install-deps

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOOLS_WERROR=$(WERROR) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/tovrinview/tovrinview

run-ripper: build
	cd $(BUILD)/demo && ../pakvel/pakvel demo.lec

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# One Debian package of everything the install puts in place, made from the
# same build: $(BUILD)/adventure-resource-tools_<version>_<arch>.deb.
deb: build
	@rm -f $(BUILD)/*.deb
	cd $(BUILD) && cpack -G DEB

# The unit and GUI tests again under AddressSanitizer and UBSan: a bad file
# must never make a reader step outside its buffer.
SANITIZE_BUILD ?= build-sanitize
SANITIZE_FLAGS = -O1 -g -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
test-sanitize: deps
	@cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTOOLS_WERROR=$(WERROR) \
		-DCMAKE_CXX_FLAGS="$(SANITIZE_FLAGS)" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
	@cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && QT_QPA_PLATFORM=offscreen \
		ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --output-on-failure -j $(JOBS) -E e2e

# Benchmarks build optimised in a folder of their own, so `make test` keeps its build.
BENCH_BUILD ?= build-release
benchmark: deps
	@cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BENCH_BUILD) -j $(JOBS) --target benchmark
	@for b in $(BENCH_BUILD)/tovrinview/bench_* $(BENCH_BUILD)/pakvel/bench_*; do \
		case "$$b" in *_autogen) continue ;; esac; \
		[ -f "$$b" ] && [ -x "$$b" ] && QT_QPA_PLATFORM=offscreen "$$b" || true; \
	done

# Coverage-guided fuzzing of every reader and decoder with libFuzzer (clang),
# one target at a time: `make fuzz`, or `make fuzz FUZZ_SECONDS=1800`.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 180
FUZZ_FLAGS = -O1 -g -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
fuzz:
	@bash scripts/install-deps fuzz
	@cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTOOLS_FUZZ=ON \
		-DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
		-DCMAKE_C_FLAGS="$(FUZZ_FLAGS)" -DCMAKE_CXX_FLAGS="$(FUZZ_FLAGS)" \
		-DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_all
	@bash scripts/run-fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(BENCH_BUILD) $(FUZZ_BUILD)
