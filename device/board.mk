# The board's lines for hlvlog, with the project at vendor/halvo/hlvlog: the relay's SELinux
# policy, and its own user and group (AID_VENDOR_HLVLOG). Included from the board's
# BoardConfig.mk:
#   include vendor/halvo/hlvlog/device/board.mk
# A board that uses the legacy android_filesystem_config.h takes the first line alone: 8.0
# stops the build when both are given (device/README.md).
BOARD_SEPOLICY_DIRS += vendor/halvo/hlvlog/device/sepolicy
TARGET_FS_CONFIG_GEN += vendor/halvo/hlvlog/device/config.fs
