# Read by cpack before it packages (CPACK_PROJECT_CONFIG_FILE).
if(CPACK_HB_DEV_PROVIDER)
  message(FATAL_ERROR "This build is configured with HB_DEV_PROVIDER=ON, which lets the "
                      "environment send every provisioning request elsewhere: configure a "
                      "build without it to make a package.")
endif()
