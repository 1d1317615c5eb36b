// Declared, defined nowhere.
int DefinedNowhere();

int CallsWhatIsDefinedNowhere() {
  return DefinedNowhere();
}
