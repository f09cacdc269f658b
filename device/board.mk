# The board's lines: the relay's SELinux policy, and its own user and group. The paths come
# from this file's own place, read before anything is included, so the project may sit anywhere
# in the tree. A board on the legacy android_filesystem_config.h takes the policy line alone.
HLVLOG_DEVICE_DIR := $(patsubst %/,%,$(dir $(lastword $(MAKEFILE_LIST))))
BOARD_SEPOLICY_DIRS += $(HLVLOG_DEVICE_DIR)/sepolicy
TARGET_FS_CONFIG_GEN += $(HLVLOG_DEVICE_DIR)/config.fs
