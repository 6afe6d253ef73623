#ifndef BASE_LOCATION_H_
#define BASE_LOCATION_H_

// Where a posted task was created: function name, source file and line.
// Immutable value; the two strings are literals and outlive every task.
// Posting accepts it and nothing here reads it.
namespace base {

class Location {
 public:
  constexpr Location(const char* function_name, const char* file_name, int line_number)
      : function_name_(function_name), file_name_(file_name), line_number_(line_number) {}

  constexpr const char* function_name() const { return function_name_; }
  constexpr const char* file_name() const { return file_name_; }
  constexpr int line_number() const { return line_number_; }

 private:
  const char* function_name_;
  const char* file_name_;
  int line_number_;
};

}  // namespace base

#define FROM_HERE ::base::Location(__func__, __FILE__, __LINE__)

#endif  // BASE_LOCATION_H_
