# Vendor-defined users and groups (TARGET_FS_CONFIG_GEN).
#
# The co-processor log relay's own user and group. init, ueventd and .rc files know it as
# oem_2900.
[AID_VENDOR_HLVLOG]
value: 2900
