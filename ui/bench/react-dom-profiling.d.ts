// React's production build that still reports to <Profiler>: the drag benchmarks read their
// commits from it, which the plain production build never calls.
declare module "react-dom/profiling" {
  export { createRoot, hydrateRoot } from "react-dom/client";
}
