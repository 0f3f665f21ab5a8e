// Cosmetic fixes for pages: a content sheet for every page, and on macOS with a
// transparent title bar a top-padding sheet that keeps site headers clear of the
// title-bar area and gives the drag strip (#pack-top-dom) its size and place.
// Registered on the window, so it runs after the document-level DOMContentLoaded
// listeners of page_ui and page_events: the dialog and the drag strip exist by then.

window.addEventListener("DOMContentLoaded", () => {
  // Site-independent rules first (the classes below and the root scrollbar), then
  // site-specific rules, each rooted in that site's own layout ids.
  const contentCss = `
    .drawing-board .toolbar .toolbar-action,
    .c-swiper-container,
    .download_entry,
    .lang,
    .copyright,
    .wwads-cn,
    .adsbygoogle,
    #masthead-ad,
    #content ytd-statement-banner-renderer,
    #content ytd-banner-promo-renderer,
    #__next [data-testid="cookie-banner"],
    #__next [data-testid="upgrade-plan-notice"],
    #react-root [data-testid="placementTracking"],
    #react-root a[href="/i/verified-choose"],
    #react-root a[href="/i/premium_sign_up"],
    #react-root a[href="/jobs"],
    #react-root a[href="/i/grok"],
    #react-root a[href$="/communities"],
    #Rightbar .sidebar_units,
    #Rightbar .sidebar_compliance,
    #Rightbar #pro-campaign-container,
    #app > header .right .notice-dot {
      display: none !important;
    }

    html::-webkit-scrollbar {
      display: none !important;
    }

    #app > header .right .avatar.logged-in {
      opacity: 0;
      transition: opacity 0.3s;
    }

    #app > header .right .avatar.logged-in:hover {
      opacity: 1;
    }

    #__next .prose pre,
    #__next .prose code,
    #__next [data-message-author-role] {
      word-break: break-all !important;
      overflow-wrap: anywhere !important;
    }

    #__next .PageWithSidebarLayout_mainSection__i1yOg {
      width: 100% !important;
      max-width: 1000px !important;
      margin: 0 auto !important;
    }

    #__next .PageWithSidebarLayout_leftSidebar__mY3Lx {
      min-width: 260px !important;
      flex-shrink: 0 !important;
    }

    #__next [class*="UpsellBadge"],
    #__next [class*="SubscriptionBadge"] {
      visibility: hidden !important;
      pointer-events: none !important;
    }

    #__next .prose ol li p {
      margin: 0;
      display: inline;
    }

    #react-root [data-testid="DMDrawer"] {
      visibility: hidden !important;
      pointer-events: none !important;
    }

    #react-root [data-testid="sidebarColumn"] {
      visibility: hidden !important;
    }

    .chakra-ui-light #app .chakra-heading,
    .chakra-ui-dark #app .chakra-heading,
    .chakra-ui-light #app > header,
    .chakra-ui-dark #app > header,
    #root > .ant-layout > .ant-layout-header,
    #root .mantine-AppShell-header,
    #root > .MuiBox-root > .MuiAppBar-root {
      padding-top: 10px !important;
    }

    #Wrapper {
      background-color: #F8F8F8 !important;
      background-image: none !important;
    }

    #Top {
      border-bottom: none;
      box-shadow: none;
    }

    .panel.give_me .nav_view {
      top: 164px !important;
      bottom: 0 !important;
    }

    #Main .box {
      border-radius: 4px;
      box-shadow: none !important;
      overflow: hidden;
    }

    #Rightbar .box {
      border: none;
      box-shadow: none !important;
    }

    #Wrapper .content {
      background: transparent;
      border: none;
    }

    #layout ytmusic-player-bar {
      border-top: none !important;
      box-shadow: none !important;
    }

    #masthead-container #background {
      background: transparent !important;
      border-bottom: none !important;
    }

    #contents ytd-rich-grid-row {
      margin-top: 0;
      margin-bottom: 8px;
    }

    .drawing-board .toolbar {
      border-bottom-color: transparent;
      box-shadow: none;
    }

    .panel.give_me .nav_view .nav_item {
      margin-top: 0 !important;
    }

    #__next main .sticky.top-0 {
      background-color: transparent;
    }

    #react-root header[role="banner"] {
      border-right: none !important;
    }

    @media (min-width: 1000px) {
      #react-root main[role="main"] {
        align-items: center !important;
      }

      #react-root [data-testid="primaryColumn"] {
        width: 700px !important;
        max-width: 700px !important;
        margin: 0 auto !important;
      }

      #react-root main[role="main"] > div {
        width: 100% !important;
      }

      #react-root header[role="banner"] {
        position: fixed !important;
        left: 0 !important;
        top: 0 !important;
        height: 100% !important;
        z-index: 10;
      }

      #react-root header[role="banner"] > div {
        width: 88px !important;
      }

      #react-root header[role="banner"] nav {
        border-radius: 12px;
        transition: background-color 0.5s cubic-bezier(0.2, 0.8, 0.2, 1);
      }

      #react-root header[role="banner"] nav:hover {
        backdrop-filter: blur(12px);
        -webkit-backdrop-filter: blur(12px);
      }

      #react-root header[role="banner"] nav a > div > div + div {
        opacity: 0;
        transition: opacity 0.5s cubic-bezier(0.2, 0.8, 0.2, 1);
      }

      #react-root header[role="banner"] nav:hover a > div > div + div {
        opacity: 1;
      }

      #react-root header[role="banner"] nav a > div {
        white-space: nowrap;
      }

      #react-root [data-testid="SideNav_AccountSwitcher_Button"] {
        opacity: 0;
        transition: opacity 0.5s cubic-bezier(0.2, 0.8, 0.2, 1);
      }

      #react-root [data-testid="SideNav_AccountSwitcher_Button"]:hover {
        opacity: 1;
      }

      #react-root [data-testid="SideNav_NewTweet_Button"] {
        width: 52px !important;
      }

      #react-root [data-testid="primaryColumn"] > div {
        border-left: none;
        border-right: none;
      }

      #react-root [data-testid="sidebarColumn"] {
        width: 0;
      }
    }

    @media (min-width: 1265px) {
      #react-root [data-testid="sidebarColumn"] form[role="search"] {
        visibility: visible !important;
        position: fixed !important;
        top: 12px !important;
        right: 16px !important;
      }

      #react-root [data-testid="sidebarColumn"] form[role="search"] > div {
        width: auto;
      }

      #react-root [data-testid="sidebarColumn"] form[role="search"] input {
        width: 150px;
        transition: width 0.5s cubic-bezier(0.2, 0.8, 0.2, 1);
      }

      #react-root [data-testid="sidebarColumn"] form[role="search"]:focus-within {
        width: 374px;
      }

      #react-root [data-testid="sidebarColumn"] form[role="search"] input:focus {
        width: 328px;
      }

      #react-root [data-testid="sidebarColumn"] form[role="search"] + div {
        visibility: visible !important;
      }

      #react-root [data-testid="SearchBox_Search_Input_label"] {
        border-radius: 9999px;
      }

      #react-root [data-testid="sidebarColumn"] [role="listbox"] {
        visibility: visible !important;
      }
    }

    @media (min-width: 1280px) {
      #__next .prose {
        max-width: 48rem;
        margin: 0 auto;
      }
    }
  `;

  // Site headers move down out of the title-bar area; the drag strip lies on top.
  const topPaddingCss = `
    #layout > ytmusic-nav-bar {
      padding-top: 20px;
    }

    ytd-masthead>#container.style-scope.ytd-masthead {
      padding-top: 12px;
    }

    #background.ytd-masthead {
      height: 68px;
    }

    .columns .column #header,
    .main > .columns > .column > header {
      padding-top: 30px;
    }

    #layout > ytmusic-app-layout #guide-wrapper {
      padding-top: 20px;
    }

    #react-root header[role="banner"] > div > div {
      padding-top: 20px;
    }

    #__next header.sticky {
      padding-top: 20px;
    }

    #__next nav[aria-label="Chat history"] {
      padding-top: 24px;
    }

    #Top {
      padding-top: 20px;
    }

    .AppHeader {
      padding-top: 20px;
    }

    .Header {
      padding-top: 20px;
    }

    .devhints-header,
    .site-header {
      padding-top: 16px;
    }

    body > header[role="banner"] {
      padding-top: 20px;
    }

    .drawing-board .toolbar {
      padding-top: 15px;
    }

    .chakra-ui-light #app > header,
    .chakra-ui-dark #app > header {
      padding-top: 0px;
    }

    #root > .ant-layout > .ant-layout-sider {
      padding-top: 20px;
    }

    .panel.give_me .nav_view .nav_header {
      margin-top: 24px;
    }

    #app > header .right {
      top: 20px;
    }

    .drawing-board .layer-ui__wrapper__top-right {
      top: 15px;
    }

    #root .mantine-AppShell-navbar {
      top: 30px;
    }

    .drawing-board .App-menu_top {
      padding-left: 84px;
      padding-top: 10px;
    }

    #pack-top-dom {
      position: fixed;
      background: transparent;
      top: 0;
      width: 100%;
      height: 20px;
      cursor: grab;
      -webkit-app-region: drag;
      user-select: none;
      -webkit-user-select: none;
      z-index: 90000;
    }

    #pack-top-dom:active {
      cursor: grabbing;
      cursor: -webkit-grabbing;
    }

    @media (max-width: 767px) {
      #__next .sticky.top-0 {
        height: 70px;
        margin-left: 60px;
        margin-right: -10px;
      }

      #__next [data-testid="mobile-banner"] {
        height: 0px;
      }
    }
  `;

  // A constructed sheet, adopted after the page's own: it cascades like a style
  // element at the end of the head, and no Content-Security-Policy refuses it.
  function addStyle(cssText) {
    const sheet = new CSSStyleSheet();
    sheet.replaceSync(cssText);
    document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
  }

  addStyle(contentCss);

  // The browser's platform text, not the user agent: the user agent is set per platform
  // by configuration, the platform text tells where the program really runs.
  const isMac = navigator.platform.toUpperCase().includes("MAC");
  if (window.mivoWindowTitleTransparent && isMac) {
    addStyle(topPaddingCss);
  }
});
