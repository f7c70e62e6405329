#pragma once
// A private D-Bus session bus with a Secret Service (gnome-keyring) on it, started once per
// test process and stopped at its end. Both run under `timeout`, so a crashed test cannot leave
// them behind for long; the keyring lives in a temporary HOME and data home.
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace quill::secrets::test {

class PrivateKeyring {
 public:
  // Starts the bus and the keyring when first asked; nullptr (with why()) when this machine
  // cannot run them.
  static PrivateKeyring* shared();
  static const std::string& why();

  const std::string& address() const { return address_; }
  bool start_keyring();  // also waits until its name is on the bus
  void stop_keyring();   // and waits until the name is gone
  bool pause_keyring(bool paused);  // a stopped daemon keeps its name but never answers
  bool keyring_running() const { return keyring_pid_ > 0; }
  void stop_all();

 private:
  std::filesystem::path root_;
  std::string address_;
  pid_t bus_pid_ = -1;
  pid_t keyring_pid_ = -1;
};

// Points this process at the private bus (or at none), and lets the secret keeper look again.
void use_bus(const std::string& address);
void use_no_bus();

}  // namespace quill::secrets::test
