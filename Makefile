# make demo   builds the suite and runs the main job
# make test   builds the suite and runs every test
JOBS ?= $(shell nproc)
BUILD ?= build

.PHONY: deps build demo test clean

deps:
	@scripts/deps

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

# On a configured tree the demo builds only what it runs (and says so when it does).
demo:
	@[ -f $(BUILD)/build.ninja ] || $(MAKE) build
	scripts/demo $(BUILD)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)
