# The board's lines for hlvlog, with the project at vendor/halvo/hlvlog: the relay's SELinux
# policy, and its own user and group (AID_VENDOR_HLVLOG). Included from the board's
# BoardConfig.mk:
#   include vendor/halvo/hlvlog/device/board.mk
BOARD_SEPOLICY_DIRS += vendor/halvo/hlvlog/device/sepolicy
TARGET_FS_CONFIG_GEN += vendor/halvo/hlvlog/device/config.fs
