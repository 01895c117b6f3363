# The places of the tree and what each depends on, by name, lowest first. A place is a folder, or
# one file named without its extension; a file belongs to the longest place that holds it. A file
# may include and call its own place and the places its place DEPENDS on (what those depend on
# comes with them, as their libraries do); a place names only places declared before it, so there
# is no circle. Inside a place, its top is logic, its widgets/ show it and its screens/ hold them:
# the logic includes neither, and widgets include no screen.
# Read by the include scan (cmake/check_include_order.cmake, CTest include_order), by the place
# libraries the linker checks them with (cmake/PeloraPlaceLibraries.cmake) and by the diagram of
# docs/architecture.md (cmake/draw_places.cmake, CTest architecture_diagram).

# The app-group container, shared by the App, the engine plug-in and the tunnel.
pelora_place(shared)
# The platform layers: small shared parts, each layer, then their registration.
pelora_place(plugins/suspended_frames)
pelora_place(plugins/json_nesting)
pelora_place(plugins/reset_registry)
pelora_place(plugins/service_slot DEPENDS plugins/reset_registry)
pelora_place(plugins/runtime_module)
pelora_place(plugins/http DEPENDS plugins/suspended_frames)
pelora_place(plugins/firebase_core DEPENDS plugins/reset_registry)
pelora_place(plugins/preferences DEPENDS shared plugins/service_slot)
pelora_place(plugins/secure_storage DEPENDS plugins/service_slot)
pelora_place(plugins/url_launcher DEPENDS plugins/service_slot)
pelora_place(plugins/quick_actions DEPENDS plugins/service_slot)
pelora_place(plugins/link_receiver DEPENDS plugins/service_slot plugins/quick_actions)
pelora_place(plugins/system_appearance DEPENDS plugins/service_slot)
pelora_place(plugins/connectivity DEPENDS plugins/service_slot)
pelora_place(plugins/camera DEPENDS plugins/service_slot plugins/runtime_module)
pelora_place(plugins/haptics DEPENDS plugins/service_slot)
pelora_place(plugins/local_notifications DEPENDS plugins/service_slot)
pelora_place(plugins/messaging DEPENDS plugins/service_slot)
pelora_place(plugins/remote_config DEPENDS shared plugins/json_nesting plugins/service_slot
  plugins/http plugins/firebase_core)
pelora_place(plugins/firestore DEPENDS plugins/json_nesting plugins/service_slot plugins/http
  plugins/firebase_core)
pelora_place(plugins/storage_rest DEPENDS plugins/json_nesting plugins/service_slot plugins/http
  plugins/firebase_core)
pelora_place(plugins/sign_in DEPENDS plugins/json_nesting plugins/reset_registry
  plugins/service_slot plugins/http plugins/firebase_core plugins/url_launcher)
pelora_place(plugins/vpn_engine DEPENDS shared plugins/json_nesting plugins/service_slot
  plugins/http)
pelora_place(plugins/linux_platform DEPENDS plugins/preferences plugins/secure_storage
  plugins/url_launcher plugins/system_appearance plugins/connectivity plugins/camera plugins/haptics
  plugins/local_notifications plugins/messaging plugins/remote_config plugins/firestore
  plugins/storage_rest plugins/sign_in plugins/quick_actions plugins/link_receiver)
# The App's ground: the start-up timeline and the splash (the program shows them before it loads
# the App), then what every domain uses. navigation: the bus (its intents and the names of the
# pages it opens), so that a domain asks for a tab or a page by posting on it.
pelora_place(app/launch DEPENDS plugins/reset_registry)
pelora_place(app/utils DEPENDS plugins/suspended_frames plugins/json_nesting plugins/reset_registry
  plugins/http app/launch)
pelora_place(app/config DEPENDS plugins/reset_registry plugins/firebase_core plugins/remote_config
  app/utils)
pelora_place(app/navigation DEPENDS plugins/reset_registry app/utils app/config)
pelora_place(app/data DEPENDS shared plugins/reset_registry plugins/service_slot plugins/preferences
  app/utils)
pelora_place(app/theme DEPENDS plugins/reset_registry plugins/service_slot plugins/system_appearance
  app/utils app/data)
pelora_place(app/net DEPENDS shared plugins/reset_registry plugins/http plugins/firestore
  plugins/storage_rest app/utils app/config app/data)
# haptics: the feedback patterns every screen plays, below the kit that plays them.
pelora_place(app/haptics DEPENDS plugins/reset_registry plugins/preferences plugins/haptics
  app/utils app/theme)
# The kit, its folders from the ground up: its log, lifetimes and frames, the look, text, controls,
# images, navigation (routes, modals, the overlay), platform seams, lists, page scaffolding and web
# pages.
pelora_place(app/widgets/kit)
pelora_place(app/widgets/kit/lifetime DEPENDS app/utils app/widgets/kit)
pelora_place(app/widgets/kit/style DEPENDS plugins/reset_registry plugins/system_appearance
  app/utils app/theme)
pelora_place(app/widgets/kit/text DEPENDS app/theme app/widgets/kit/style)
pelora_place(app/widgets/kit/controls DEPENDS app/theme app/widgets/kit/lifetime
  app/widgets/kit/style app/widgets/kit/text)
pelora_place(app/widgets/kit/images DEPENDS app/theme app/net app/widgets/kit/style
  app/widgets/kit/text)
pelora_place(app/widgets/kit/navigation DEPENDS plugins/reset_registry app/utils app/theme
  app/widgets/kit app/widgets/kit/lifetime app/widgets/kit/style app/widgets/kit/text
  app/widgets/kit/controls)
pelora_place(app/widgets/kit/platform DEPENDS shared plugins/reset_registry plugins/url_launcher
  app/utils app/theme app/widgets/kit app/widgets/kit/lifetime app/widgets/kit/style
  app/widgets/kit/navigation)
pelora_place(app/widgets/kit/lists DEPENDS app/utils app/theme app/haptics app/widgets/kit
  app/widgets/kit/lifetime app/widgets/kit/style app/widgets/kit/text app/widgets/kit/controls
  app/widgets/kit/platform)
pelora_place(app/widgets/kit/pages DEPENDS app/theme app/haptics app/widgets/kit
  app/widgets/kit/lifetime app/widgets/kit/style app/widgets/kit/text app/widgets/kit/controls
  app/widgets/kit/navigation app/widgets/kit/lists)
pelora_place(app/widgets/kit/web DEPENDS plugins/reset_registry plugins/runtime_module app/utils
  app/theme app/widgets/kit app/widgets/kit/lifetime app/widgets/kit/style app/widgets/kit/text
  app/widgets/kit/controls app/widgets/kit/navigation app/widgets/kit/platform)
# The navigator observer that plays a page's arrival and leaving.
pelora_place(app/haptics/widgets DEPENDS app/utils app/haptics app/widgets/kit/navigation)
# The domains.
pelora_place(app/identity DEPENDS shared plugins/reset_registry plugins/service_slot plugins/http
  plugins/firebase_core app/utils app/config app/net)
pelora_place(app/accounts DEPENDS plugins/reset_registry plugins/service_slot plugins/http
  plugins/preferences plugins/secure_storage plugins/sign_in app/utils app/config app/navigation
  app/theme app/net app/haptics app/widgets/kit/lifetime app/widgets/kit/style app/widgets/kit/text
  app/widgets/kit/controls app/widgets/kit/navigation app/widgets/kit/lists app/identity)
pelora_place(app/sync DEPENDS plugins/reset_registry plugins/service_slot plugins/http
  plugins/firebase_core app/utils app/config app/data app/theme app/net app/identity app/accounts)
pelora_place(app/catalog DEPENDS plugins/service_slot plugins/http plugins/connectivity app/utils
  app/config app/navigation app/data app/theme app/net app/haptics app/widgets/kit
  app/widgets/kit/lifetime app/widgets/kit/style app/widgets/kit/text app/widgets/kit/controls
  app/widgets/kit/images app/widgets/kit/navigation app/widgets/kit/platform app/widgets/kit/lists
  app/widgets/kit/pages app/identity app/sync)
# vpn: the engine's seam, the share links, the configuration the core runs, the subscriptions,
# the connection, then the tab over them.
pelora_place(app/vpn/engine DEPENDS plugins/vpn_engine app/utils)
pelora_place(app/vpn/links DEPENDS plugins/reset_registry plugins/link_receiver app/utils
  app/config)
pelora_place(app/vpn/config DEPENDS shared plugins/reset_registry plugins/preferences app/utils)
pelora_place(app/vpn/subscriptions DEPENDS shared plugins/reset_registry plugins/http
  plugins/preferences plugins/vpn_engine app/utils app/config app/net app/vpn/engine app/vpn/links
  app/vpn/config)
pelora_place(app/vpn/connection DEPENDS shared plugins/reset_registry plugins/http
  plugins/connectivity plugins/vpn_engine app/utils app/data app/net app/vpn/engine app/vpn/links
  app/vpn/config app/vpn/subscriptions)
pelora_place(app/vpn DEPENDS plugins/reset_registry plugins/http plugins/quick_actions
  plugins/camera plugins/vpn_engine app/utils app/navigation app/theme app/net app/haptics
  app/widgets/kit app/widgets/kit/lifetime app/widgets/kit/style app/widgets/kit/text
  app/widgets/kit/controls app/widgets/kit/navigation app/widgets/kit/platform app/widgets/kit/lists
  app/widgets/kit/pages app/vpn/engine app/vpn/links app/vpn/config app/vpn/subscriptions
  app/vpn/connection)
pelora_place(app/orders DEPENDS plugins/reset_registry plugins/service_slot plugins/http
  plugins/preferences app/utils app/config app/navigation app/theme app/net app/haptics
  app/widgets/kit/lifetime app/widgets/kit/style app/widgets/kit/text app/widgets/kit/controls
  app/widgets/kit/navigation app/widgets/kit/platform app/widgets/kit/lists app/widgets/kit/pages
  app/widgets/kit/web app/accounts app/catalog app/vpn/subscriptions app/vpn)
pelora_place(app/reviews DEPENDS plugins/service_slot plugins/http app/utils app/config
  app/navigation app/theme app/net app/haptics app/widgets/kit/lifetime app/widgets/kit/style
  app/widgets/kit/text app/widgets/kit/controls app/widgets/kit/navigation app/widgets/kit/lists
  app/widgets/kit/pages app/identity app/accounts app/sync app/catalog)
pelora_place(app/support DEPENDS plugins/reset_registry plugins/service_slot plugins/http
  plugins/firebase_core plugins/preferences plugins/connectivity plugins/camera plugins/haptics
  plugins/local_notifications plugins/messaging plugins/firestore app/utils app/config
  app/navigation app/theme app/net app/haptics app/widgets/kit app/widgets/kit/lifetime
  app/widgets/kit/style app/widgets/kit/text app/widgets/kit/controls app/widgets/kit/images
  app/widgets/kit/navigation app/widgets/kit/platform app/widgets/kit/lists app/widgets/kit/pages
  app/identity app/accounts app/catalog app/orders app/reviews)
pelora_place(app/legal DEPENDS plugins/reset_registry app/utils app/config app/navigation app/theme
  app/widgets/kit/lifetime app/widgets/kit/style app/widgets/kit/text app/widgets/kit/controls
  app/widgets/kit/navigation app/widgets/kit/lists app/widgets/kit/pages app/widgets/kit/web)
# choosing: the provider and tariff pages, the comparison and the picker, over the catalogue.
pelora_place(app/choosing DEPENDS shared plugins/http plugins/remote_config app/utils app/config
  app/navigation app/data app/theme app/net app/haptics app/widgets/kit app/widgets/kit/lifetime
  app/widgets/kit/style app/widgets/kit/text app/widgets/kit/controls app/widgets/kit/navigation
  app/widgets/kit/platform app/widgets/kit/lists app/widgets/kit/pages app/identity app/accounts
  app/sync app/catalog app/orders app/reviews)
pelora_place(app/profile DEPENDS plugins/http app/utils app/navigation app/theme app/net app/haptics
  app/widgets/kit/lifetime app/widgets/kit/style app/widgets/kit/text app/widgets/kit/controls
  app/widgets/kit/navigation app/widgets/kit/lists app/widgets/kit/pages app/accounts app/sync
  app/catalog app/support app/legal)
pelora_place(app/deeplink DEPENDS plugins/reset_registry plugins/service_slot plugins/preferences
  plugins/link_receiver app/utils app/config app/navigation app/data app/widgets/kit/lifetime
  app/widgets/kit/navigation app/catalog app/vpn/links app/orders app/choosing)
# shell: the window, its navigation bar and rail and the tab screens, over every domain; startup
# wires the program.
pelora_place(app/shell DEPENDS plugins/reset_registry plugins/link_receiver app/utils app/navigation
  app/data app/theme app/haptics app/widgets/kit/lifetime app/widgets/kit/style app/widgets/kit/text
  app/widgets/kit/controls app/widgets/kit/navigation app/haptics/widgets app/identity app/accounts
  app/catalog app/vpn/connection app/vpn app/orders app/reviews app/support app/choosing app/profile
  app/deeplink)
pelora_place(app/startup DEPENDS shared plugins/firebase_core plugins/remote_config app/launch
  app/utils app/config app/net app/data app/theme app/haptics app/widgets/kit/lifetime app/widgets/kit/style
  app/widgets/kit/controls app/widgets/kit/navigation app/identity app/accounts app/sync app/catalog
  app/vpn/connection app/vpn app/orders app/support app/choosing app/deeplink app/shell)
# The packet-tunnel process: its geo files, the tun2socks bridge, its logic over the host
# interfaces, the Linux host, and the program that wires them.
pelora_place(Tunvale/geo DEPENDS shared plugins/http)
pelora_place(Tunvale/tun2socks)
pelora_place(Tunvale DEPENDS shared plugins/json_nesting Tunvale/geo Tunvale/tun2socks)
pelora_place(Tunvale/linux DEPENDS shared Tunvale/geo Tunvale/tun2socks Tunvale)
pelora_place(Tunvale/main DEPENDS shared Tunvale/tun2socks Tunvale Tunvale/linux)

# Circles of includes inside a place that are already in the tree, each its units (a header with
# its source) sorted: the check fails on any other circle, and on an entry whose circle is gone.
# Each is a cut still to make (a signal, a small interface); the list only shrinks.
set(PELORA_KNOWN_CIRCLES
  "Tunvale/tun2socks/lwip_bridge Tunvale/tun2socks/lwip_engine Tunvale/tun2socks/socks5_dialer Tunvale/tun2socks/tcp_relay Tunvale/tun2socks/tunnel_core Tunvale/tun2socks/udp_relay")

# The tunnel is a process of its own: its places depend only on places under these.
set(PELORA_TUNVALE_MAY_INCLUDE shared plugins Tunvale)
