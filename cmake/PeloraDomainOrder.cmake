# The order of the tree's places, lowest first: a file may include its own place and the places
# listed before it, never one listed after it (cmake/check_include_order.cmake checks every
# include; CTest runs it as include_order). A place is a folder, or one file named without its
# extension. Inside a place, its top is logic, its widgets/ show it and its screens/ hold them:
# the logic includes neither, and widgets include no screen. The linker holds the same order for
# the App: app/CMakeLists.txt links each place as a layer library of its own, linked only to the
# layers before it, so a call up the order fails to link.
set(PELORA_DOMAIN_ORDER
  # The app-group container, shared by the App, the engine plug-in and the tunnel.
  shared
  # The platform layers: small shared parts first, each layer, then their registration.
  plugins/suspended_frames plugins/json_nesting plugins/reset_registry plugins/service_slot
  plugins/runtime_module
  plugins/http
  plugins/firebase_core plugins/preferences plugins/secure_storage plugins/url_launcher
  plugins/quick_actions plugins/link_receiver plugins/system_appearance plugins/connectivity
  plugins/camera plugins/haptics plugins/local_notifications plugins/messaging
  plugins/remote_config plugins/firestore plugins/storage_rest plugins/sign_in plugins/vpn_engine
  plugins/linux_platform
  # The App, from what every domain uses up to the screens that hold them all. navigation: the
  # bus (its intents and the names of the pages it opens), low so that a domain asks for a tab or
  # a page by posting on it; the kit sits above net, whose image loader its images use.
  # launch: the start-up timeline and the splash, which the program shows before it loads the App.
  app/launch
  app/utils app/config app/navigation
  app/data app/theme
  app/net
  # The kit, its folders from the ground up: lifetimes and frames, the look, text, controls,
  # images, navigation (routes, modals, the overlay); haptics, whose feedback uses the kit's chip
  # and the navigator's observer; then platform seams, lists, page scaffolding and web pages.
  app/widgets app/widgets/kit/lifetime app/widgets/kit/style app/widgets/kit/text
  app/widgets/kit/controls app/widgets/kit/images app/widgets/kit/navigation
  app/haptics
  app/widgets/kit/platform app/widgets/kit/lists app/widgets/kit/pages app/widgets/kit/web
  app/identity
  app/accounts app/sync
  # vpn: the engine's seam, the share links, the configuration the core runs, the subscriptions,
  # the connection, then the tab over them.
  app/catalog app/vpn/engine app/vpn/links app/vpn/config app/vpn/subscriptions app/vpn/connection app/vpn
  app/orders app/reviews app/support app/legal
  # choosing: the provider and tariff pages, the comparison and the picker, over the catalogue.
  app/choosing app/profile
  app/deeplink
  # shell: the window, its navigation bar and rail and the tab screens, over every domain.
  app/shell app/startup
  # The packet-tunnel process: its geo files, the tun2socks bridge, its logic over the host
  # interfaces, the Linux host, and the program that wires them.
  Tunvale/geo Tunvale/tun2socks Tunvale Tunvale/linux Tunvale/main)

# Circles of includes inside a place that are already in the tree, each its units (a header with
# its source) sorted: the check fails on any other circle, and on an entry whose circle is gone.
# Each is a cut still to make (a signal, a small interface); the list only shrinks.
set(PELORA_KNOWN_CIRCLES
  "Tunvale/tun2socks/lwip_engine Tunvale/tun2socks/lwip_library Tunvale/tun2socks/socks5_dialer Tunvale/tun2socks/tcp_relay Tunvale/tun2socks/tunnel_core Tunvale/tun2socks/udp_relay")

# The tunnel is a process of its own: whatever the order allows, Tunvale/ includes only these.
set(PELORA_TUNVALE_MAY_INCLUDE shared plugins Tunvale)
