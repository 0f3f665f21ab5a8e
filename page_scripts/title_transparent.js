window.mivoWindowTitleTransparent = true;
