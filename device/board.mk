# The board's lines for hlvlog: the relay's SELinux policy, and its own user and group
# (AID_VENDOR_HLVLOG). Included from the board's BoardConfig.mk by the project's path in the
# tree, for example:
#   include vendor/halvo/hlvlog/device/board.mk
# The paths below come from this file's own place, read before anything else is included, so
# the project may sit anywhere in the tree. A board that uses the legacy
# android_filesystem_config.h takes the policy line alone: 8.0 stops the build when both are
# given (device/README.md).
HLVLOG_DEVICE_DIR := $(patsubst %/,%,$(dir $(lastword $(MAKEFILE_LIST))))
BOARD_SEPOLICY_DIRS += $(HLVLOG_DEVICE_DIR)/sepolicy
TARGET_FS_CONFIG_GEN += $(HLVLOG_DEVICE_DIR)/config.fs
