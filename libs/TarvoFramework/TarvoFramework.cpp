// libTarvoFramework is assembled from the object libraries of its areas.
namespace Brinewright::TarvoFramework {
const char *FrameworkName() {
  return "TarvoFramework";
}
} // namespace Brinewright::TarvoFramework
