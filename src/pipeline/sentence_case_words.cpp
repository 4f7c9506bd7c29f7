/*
 * Holds the word lists behind the sentence-case lookups and offers each as a hash set. The lists
 * are compile-time arrays of views into string literals, and each set is built from its array on
 * the first call and shared from then on. The two lists act differently: a word in either one gets
 * a capital at a sentence start, but only an abbreviation also stops the dot after it from opening
 * a new sentence. After "5 kg. Then", for instance, "Then" is left as it is.
 */
#include "pipeline/sentence_case_words.hpp"

#include <array>

namespace murmurpad::pipeline {
namespace {

// Dr and Sr appear twice: once as titles, once as street and senior.
constexpr std::array<std::string_view, 133> kAbbreviations = {
    "Dr",  "Mr",   "Mrs", "Ms",     "Prof",  "Sr",   "Jr",   "Rev", "Hon",  "Gov", "Gen", "Col",
    "Lt",  "Capt", "Sgt", "Cpl",    "Pvt",   "Adm",  "Cmdr", "Maj", "Rep",  "Sen", "Amb", "Pres",
    "Fr",  "Br",   "Sr",  "Ph",     "Ph.D",  "PhD",  "M.D",  "MD",  "B.A",  "BA",  "B.S", "BS",
    "M.A", "MA",   "M.S", "MS",     "Inc",   "Corp", "Ltd",  "Co",  "vs",   "etc", "al",  "eg",
    "ie",  "cf",   "viz", "approx", "ca",    "St",   "Ave",  "Rd",  "Blvd", "Dr",  "Ln",  "Ct",
    "Pl",  "Mt",   "Ft",  "oz",     "lb",    "kg",   "mg",   "ft",  "in",   "yd",  "mi",  "km",
    "cm",  "mm",   "pt",  "qt",     "gal",   "Jan",  "Feb",  "Mar", "Apr",  "Jun", "Jul", "Aug",
    "Sep", "Sept", "Oct", "Nov",    "Dec",   "Mon",  "Tue",  "Wed", "Thu",  "Fri", "Sat", "Sun",
    "No",  "Vol",  "pp",  "ed",     "trans", "rev",  "est",  "d",   "c",    "b",   "a",   "A",
    "B",   "C",    "D",   "E",      "F",     "G",    "H",    "I",   "J",    "K",   "L",   "M",
    "N",   "O",    "P",   "Q",      "R",     "S",    "T",    "U",   "V",    "W",   "X",   "Y",
    "Z",
};

// A new name should have one capital followed by small letters, because the lookup tries the word
// as written and then in that form; an entry with an inner capital would match only when typed
// exactly so. It should also be a single run of ASCII letters, since the lower-casing pass cuts
// words at anything else and looks up "Mary-Jane" as "Mary" and "Jane". A name that is also a
// common word affects that word too: "mark the date" becomes "Mark the date". "I" is listed so
// that the pronoun keeps its capital.
constexpr std::array<std::string_view, 385> kGivenNames = {
    "I",         "Adam",      "Alan",      "Alex",      "Alexander",  "Andrew",      "Anthony",
    "Arthur",    "Austin",    "Ben",       "Benjamin",  "Bill",       "Billy",       "Bob",
    "Bobby",     "Brad",      "Bradley",   "Brandon",   "Brian",      "Bruce",       "Carl",
    "Carlos",    "Charles",   "Charlie",   "Chris",     "Christian",  "Christopher", "Colin",
    "Connor",    "Dan",       "Daniel",    "Dave",      "David",      "Dennis",      "Derek",
    "Diego",     "Donald",    "Douglas",   "Dylan",     "Ed",         "Eddie",       "Edward",
    "Eric",      "Ethan",     "Evan",      "Frank",     "Fred",       "Frederick",   "Gabriel",
    "Gary",      "George",    "Gerald",    "Gordon",    "Graham",     "Greg",        "Gregory",
    "Harold",    "Harry",     "Henry",     "Howard",    "Hugo",       "Hunter",      "Ian",
    "Isaac",     "Jack",      "Jackson",   "Jacob",     "Jake",       "James",       "Jason",
    "Jay",       "Jeff",      "Jeffrey",   "Jeremy",    "Jerry",      "Jesse",       "Jim",
    "Jimmy",     "Joe",       "Joel",      "John",      "Johnny",     "Jon",         "Jonathan",
    "Jordan",    "Jose",      "Joseph",    "Josh",      "Joshua",     "Juan",        "Julian",
    "Justin",    "Keith",     "Ken",       "Kenneth",   "Kevin",      "Kyle",        "Larry",
    "Lawrence",  "Leo",       "Leon",      "Leonard",   "Lewis",      "Liam",        "Logan",
    "Louis",     "Lucas",     "Luke",      "Marcus",    "Mario",      "Mark",        "Martin",
    "Mason",     "Matt",      "Matthew",   "Max",       "Michael",    "Mike",        "Nathan",
    "Nathaniel", "Neil",      "Nicholas",  "Nick",      "Noah",       "Norman",      "Oliver",
    "Oscar",     "Owen",      "Patrick",   "Paul",      "Peter",      "Philip",      "Philippe",
    "Ralph",     "Randy",     "Ray",       "Raymond",   "Richard",    "Rick",        "Ricky",
    "Rob",       "Robert",    "Roger",     "Ronald",    "Roy",        "Russell",     "Ryan",
    "Sam",       "Samuel",    "Scott",     "Sean",      "Sebastian",  "Simon",       "Stanley",
    "Stephen",   "Steve",     "Steven",    "Stuart",    "Ted",        "Terry",       "Thomas",
    "Tim",       "Timothy",   "Todd",      "Tom",       "Tommy",      "Tony",        "Travis",
    "Trevor",    "Tyler",     "Victor",    "Vincent",   "Walter",     "Wayne",       "William",
    "Willie",    "Zachary",   "Zach",      "Abigail",   "Adriana",    "Alexandra",   "Alexis",
    "Alice",     "Alicia",    "Allison",   "Amanda",    "Amber",      "Amy",         "Andrea",
    "Angela",    "Angelina",  "Anna",      "Anne",      "Annie",      "Aria",        "Ariana",
    "Ashley",    "Audrey",    "Aurora",    "Ava",       "Barbara",    "Beatrice",    "Bella",
    "Beth",      "Betty",     "Beverly",   "Brenda",    "Brittany",   "Brooke",      "Camila",
    "Carol",     "Caroline",  "Carolyn",   "Catherine", "Charlotte",  "Chelsea",     "Cheryl",
    "Chloe",     "Christina", "Christine", "Claire",    "Clara",      "Cynthia",     "Daisy",
    "Dana",      "Danielle",  "Deborah",   "Debra",     "Denise",     "Diana",       "Diane",
    "Donna",     "Doris",     "Dorothy",   "Eleanor",   "Elena",      "Elizabeth",   "Ella",
    "Ellen",     "Emily",     "Emma",      "Erica",     "Erin",       "Eva",         "Evelyn",
    "Faith",     "Fiona",     "Florence",  "Frances",   "Gabriella",  "Gina",        "Gloria",
    "Grace",     "Hailey",    "Hannah",    "Hazel",     "Heather",    "Helen",       "Holly",
    "Irene",     "Isabella",  "Ivy",       "Jackie",    "Jacqueline", "Jane",        "Janet",
    "Janice",    "Jasmine",   "Jean",      "Jenna",     "Jennifer",   "Jenny",       "Jessica",
    "Jill",      "Joan",      "Joanna",    "Jocelyn",   "Josephine",  "Joyce",       "Judith",
    "Judy",      "Julia",     "Julie",     "June",      "Karen",      "Kate",        "Katherine",
    "Kathleen",  "Kathryn",   "Katie",     "Kayla",     "Kelly",      "Kimberly",    "Kristin",
    "Kristen",   "Laura",     "Lauren",    "Layla",     "Leah",       "Lillian",     "Lily",
    "Linda",     "Lisa",      "Lori",      "Louise",    "Lucia",      "Lucy",        "Luna",
    "Lynn",      "Lydia",     "Mackenzie", "Madeline",  "Madison",    "Margaret",    "Maria",
    "Marie",     "Marilyn",   "Martha",    "Mary",      "Maya",       "Megan",       "Melanie",
    "Melissa",   "Mia",       "Michelle",  "Mila",      "Miranda",    "Molly",       "Monica",
    "Morgan",    "Nancy",     "Naomi",     "Natalie",   "Natasha",    "Nicole",      "Nina",
    "Nora",      "Olivia",    "Paige",     "Pamela",    "Patricia",   "Paula",       "Penelope",
    "Phoebe",    "Phyllis",   "Rachel",    "Rebecca",   "Riley",      "Rita",        "Rose",
    "Ruby",      "Ruth",      "Sabrina",   "Samantha",  "Sandra",     "Sara",        "Sarah",
    "Savannah",  "Scarlett",  "Sharon",    "Shirley",   "Sofia",      "Sophia",      "Sophie",
    "Stella",    "Stephanie", "Susan",     "Sydney",    "Taylor",     "Teresa",      "Theresa",
    "Tiffany",   "Tracy",     "Valentina", "Valerie",   "Vanessa",    "Victoria",    "Violet",
    "Virginia",  "Vivian",    "Wendy",     "Whitney",   "Willow",     "Zoe",         "Zoey",
};

}  // namespace

// Spelling decides how an entry matches. "Mr" is found for "mr", "MR" and "Mr", because the lookup
// also tries the capitalised form, but "kg" is found only as "kg", since "KG" is retried as "Kg".
// Where both a small and a capitalised spelling are listed, as with "ft" and "Ft", the all-capital
// form is found as well. Entries that appear twice in the array collapse into one in the set.
const std::unordered_set<std::string_view>& abbreviation_set() {
  // A function-local static is initialised once, even when several threads make the first call
  // together. The views stay valid for the life of the program because string literals do, so the
  // set needs no copies of the words.
  static const std::unordered_set<std::string_view> set(kAbbreviations.begin(),
                                                        kAbbreviations.end());
  return set;
}

// The array sizes are written out by hand, so adding or removing a word means changing the count
// as well. Too small a count does not compile, but too large a one fills the rest with empty
// views, and the empty string would then count as a known name.
const std::unordered_set<std::string_view>& given_name_set() {
  static const std::unordered_set<std::string_view> set(kGivenNames.begin(), kGivenNames.end());
  // Callers get a reference to the one shared set, which is const and never changes after it is
  // built, so lookups from several threads need no lock.
  return set;
}

}  // namespace murmurpad::pipeline
