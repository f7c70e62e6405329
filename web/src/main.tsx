import "./console/install";
import { createRoot } from "react-dom/client";
import "./styles/fonts";
import "./styles/index.css";
import { LauncherApp } from "./runtime/LauncherApp";

const root = document.getElementById("root");
if (root) createRoot(root).render(<LauncherApp />);
